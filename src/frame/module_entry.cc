// Load entry of the shared module. Only the shared library has it: the object
// library that tests link carries no start-up of its own.
#include "frame/module.h"

namespace {

__attribute__((constructor)) void OnModuleLoad() { popCtrl::RunModuleStartup(); }

// Not an exit handler (std::atexit): a sanitizer's runtime may take those
// over and run them at the process's exit, after the module is gone.
__attribute__((destructor)) void OnModuleUnload() { popCtrl::RunModuleTeardown(); }

}  // namespace
