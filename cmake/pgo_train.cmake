# Runs the instrumented engine's trainer into an empty count directory and checks it wrote
# counts; the profile-guided build reads them from there.
#   cmake -DTRAINER=vorn-pgo-train -DCOUNTS=dir -DSTAMP=file -P pgo_train.cmake
file(REMOVE_RECURSE "${COUNTS}")
file(MAKE_DIRECTORY "${COUNTS}")
string(TIMESTAMP started "%s")
execute_process(COMMAND "${TRAINER}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "vorn-pgo-train failed (${status}); -DVORN_PGO=OFF builds without it")
endif()
string(TIMESTAMP finished "%s")
math(EXPR seconds "${finished} - ${started}")
file(GLOB counts "${COUNTS}/*.gcda")
if(NOT counts)
    message(FATAL_ERROR "vorn-pgo-train wrote no counts into ${COUNTS}")
endif()
list(LENGTH counts written)
message(STATUS "vorn-pgo-train: ${written} count files in ${seconds} s")
file(TOUCH "${STAMP}")
