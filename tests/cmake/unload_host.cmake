# A host that loads, uses and unloads the module again and again;
# tests/module_unload_test.cc runs it from a host folder of its own.
add_executable(zpc_unload_host ${CMAKE_CURRENT_LIST_DIR}/../unload_host/host.cc)
target_link_libraries(zpc_unload_host PRIVATE zpopctrl_core)
set_target_properties(zpc_unload_host PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/unloadhost OUTPUT_NAME unload_host)
add_dependencies(zpopctrl_tests zpc_unload_host)
target_compile_definitions(zpopctrl_tests PRIVATE
  ZPC_UNLOAD_HOST_PATH="$<TARGET_FILE:zpc_unload_host>")
