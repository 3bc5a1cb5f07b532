// Load entry of the shared module. Only the shared library has it: the object
// library that tests link carries no start-up of its own.
#include "frame/module.h"

namespace {

__attribute__((constructor)) void OnModuleLoad() { popCtrl::RunModuleStartup(); }

// The module's version, found in its file by whoever reads it there (popctl
// --version; what(1) reads such "@(#)" strings too). The four exports are
// all the module has, so no call can tell it.
[[gnu::used]] const char kVersionString[] = "@(#)zpopctrl " ZPC_VERSION;
// Not an exit handler (std::atexit): a sanitizer's runtime may take those
// over and run them at the process's exit, after the module is gone.
__attribute__((destructor)) void OnModuleUnload() { popCtrl::RunModuleTeardown(); }

}  // namespace
