# Run by CPack once the files of a package are staged, before they are archived: with
# SOURCE_DATE_EPOCH set, gives every staged file and folder that time, instead of the time
# it happened to be built or copied.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  return()
endif()
find_program(FIND_PROGRAM find REQUIRED)
find_program(TOUCH_PROGRAM touch REQUIRED)
execute_process(
  COMMAND ${FIND_PROGRAM} ${CPACK_TEMPORARY_DIRECTORY} -exec ${TOUCH_PROGRAM} -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
  RESULT_VARIABLE touched)
if(NOT touched EQUAL 0)
  message(FATAL_ERROR "could not set the staged files' times")
endif()
