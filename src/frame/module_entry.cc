// Load entry of the shared module. Only the shared library has it: the object
// library that tests link carries no start-up of its own.
#include "frame/module.h"

namespace {

__attribute__((constructor)) void OnModuleLoad() { popCtrl::RunModuleStartup(); }

}  // namespace
