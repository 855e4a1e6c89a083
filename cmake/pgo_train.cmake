# The profile-guided build's first half, run at build time: configures a copy of the project in
# DIR/build with VORN_PGO_PHASE=train (the same compiler and flags, the engine instrumented),
# builds vorn-pgo-train there and runs it, which writes the counts into DIR/counts. Whatever
# fails, the build goes on with a warning and the engine is built without counts.
#   cmake -DSOURCE= -DDIR= -DGENERATOR= -DMAKE_PROGRAM= -DCXX= -DBUILD_TYPE= -DCXX_FLAGS=
#         -DCXX_FLAGS_CONFIG= -DMARCH= -DJOBS= -P pgo_train.cmake
string(TOUPPER "${BUILD_TYPE}" config)
set(counts "${DIR}/counts")
file(REMOVE_RECURSE "${counts}")
file(MAKE_DIRECTORY "${counts}")
set(make_program)
if(MAKE_PROGRAM)
    set(make_program "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
endif()

# A macro, so that its return() ends this script (with success: the build goes on).
macro(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(WARNING "vorn: ${what} failed (${status}); the engine is built without a profile")
        file(REMOVE_RECURSE "${counts}")
        file(MAKE_DIRECTORY "${counts}")
        file(TOUCH "${DIR}/trained.stamp")
        return()
    endif()
endmacro()

string(TIMESTAMP started "%s")
run("configuring the instrumented copy" "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${DIR}/build"
    -G "${GENERATOR}" ${make_program} "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_CXX_FLAGS_${config}=${CXX_FLAGS_CONFIG}"
    "-DVORN_MARCH=${MARCH}" -DVORN_PYTHON_MODULE=OFF -DVORN_PGO=OFF -DVORN_PGO_PHASE=train
    "-DVORN_PGO_COUNTS=${counts}")
run("building the instrumented copy" "${CMAKE_COMMAND}" --build "${DIR}/build"
    --target vorn-pgo-train --parallel "${JOBS}")
string(TIMESTAMP built "%s")
run("vorn-pgo-train" "${DIR}/build/vorn-pgo-train")
string(TIMESTAMP finished "%s")
math(EXPR build_seconds "${built} - ${started}")
math(EXPR train_seconds "${finished} - ${built}")
# Named by the object's path under the build directory, or the engine does not find them.
if(NOT EXISTS "${counts}/CMakeFiles#vorn_engine.dir#src#search#search.cpp.gcda")
    message(WARNING "vorn: the instrumented engine's counts are not named by its build "
        "directory; the engine is built without them")
endif()
file(GLOB written "${counts}/*.gcda")
list(LENGTH written written)
message(STATUS "vorn: instrumented engine built in ${build_seconds} s, trained in "
    "${train_seconds} s (${written} count files)")
file(TOUCH "${DIR}/trained.stamp")
