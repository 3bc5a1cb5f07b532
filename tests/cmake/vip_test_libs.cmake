# VIP libraries for the tests, one per behaviour, each named libzvipcore.so
# (zvipcore.dll) in its own folder: build/viplibs/<variant>/. The tests copy
# one into the folder that they make the module's folder. They use the public
# headers only, as a real VIP library would, and the sample library's
# IUnknown part (tools/zvipcore/user_info_base.h).
set(ZPC_VIPLIB_VARIANTS answer slow no_export factory_fails init_fails null_string)
foreach(variant ${ZPC_VIPLIB_VARIANTS})
  set(target zpc_viplib_${variant})
  add_library(${target} SHARED ${CMAKE_CURRENT_LIST_DIR}/../viplibs/vip_test_lib.cc)
  string(TOUPPER ${variant} variant_upper)
  target_compile_definitions(${target} PRIVATE VIP_TEST_${variant_upper}=1)
  target_include_directories(${target} PRIVATE
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/tools/zvipcore)
  target_compile_options(${target} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME zvipcore
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/viplibs/${variant}
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/viplibs/${variant}
    ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/viplibs/${variant})
  zpc_vip_library_exports(${target})
  add_dependencies(zpopctrl_tests ${target})
endforeach()

target_compile_definitions(zpopctrl_tests PRIVATE
  ZPC_VIPLIB_DIR="${PROJECT_BINARY_DIR}/viplibs"
  ZPC_ZVIPCORE_PATH="$<TARGET_FILE:zvipcore>")
add_dependencies(zpopctrl_tests zvipcore)
