"""Programs and adapters built on the `vorn` engine: each lives in a submodule of its own."""
