# Until the image container lands, the tests build their blocks with a stand-in constructor.
if(NOT EXISTS ${PROJECT_SOURCE_DIR}/src/firmware/image.cpp)
  target_sources(${test_target} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support/block_standin.cpp)
endif()
