# A host built against <windows.h> and the public header only, as a third
# party builds one; tests/host_win32_test.cc runs it beside a copy of the DLL.
if(WIN32)
  add_executable(zpc_win32_host ${CMAKE_CURRENT_LIST_DIR}/../win32_host/host.cc)
  target_include_directories(zpc_win32_host PRIVATE ${PROJECT_SOURCE_DIR}/include)
  set_target_properties(zpc_win32_host PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/win32host OUTPUT_NAME host)
  add_dependencies(zpopctrl_tests zpc_win32_host)
  target_compile_definitions(zpopctrl_tests PRIVATE
    ZPC_WIN32_HOST_PATH="$<TARGET_FILE:zpc_win32_host>")
endif()
