// Module start-up and shutdown: the one place where load-time work happens.
#ifndef ZPOPCTRL_FRAME_MODULE_H_
#define ZPOPCTRL_FRAME_MODULE_H_

namespace popCtrl {

// Set (to anything but the empty text) in the environment of a process that
// loads the module only to look at it (popctl info): start-up then creates
// nothing, neither the folder "log" nor the log-switch key, and otherwise
// runs as for any host. Hosts do not set it.
constexpr char kReadOnlyLoadVariable[] = "ZPOPCTRL_READ_ONLY_LOAD";

// Runs the start-up steps in their fixed order, once per process; later calls
// do nothing. The shared module calls it from its load entry point; tests and
// tools that link the objects call it themselves once their Env is in place.
void RunModuleStartup();

// The shared module's unload (and, for a module that stays, the process's
// exit, after the host's exit handlers): tears the class registry down and
// gives back what the module's process-wide state holds.
void RunModuleTeardown();

}  // namespace popCtrl

#endif  // ZPOPCTRL_FRAME_MODULE_H_
