# A host written in C (tests/consumer/consumer.c), built by the C compiler
# against the public header and linked with the module, on both platforms;
# tests/c_consumer_test.cc runs it in a host folder of its own.
enable_language(C)
add_executable(zpc_c_consumer ${CMAKE_CURRENT_LIST_DIR}/../consumer/consumer.c)
set_target_properties(zpc_c_consumer PROPERTIES
  C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF
  RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/c-consumer OUTPUT_NAME c-consumer)
target_include_directories(zpc_c_consumer PRIVATE ${PROJECT_SOURCE_DIR}/include)
# The header must stay warning-free for C hosts that build strictly.
target_compile_options(zpc_c_consumer PRIVATE -Wall -Wextra -Werror -Wpedantic)
target_link_libraries(zpc_c_consumer PRIVATE zpopctrl)
add_dependencies(zpopctrl_tests zpc_c_consumer)
target_compile_definitions(zpopctrl_tests PRIVATE
  ZPC_C_CONSUMER_PATH="$<TARGET_FILE:zpc_c_consumer>")
