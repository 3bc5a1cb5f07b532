#include "frame/module.h"

#include <mutex>

#include "frame/class_registry.h"
#include "frame/pop_control.h"
#include "store/data_paths.h"

namespace popCtrl {

namespace {

void RegisterPopControlClass() {
  const ClassRegistration registration = {CLSID_ZPopControl, &ZPopCtrlImplement::Create,
                                          "ZPopControl", 0};
  ClassRegistry::Get().AddClass(registration);
}

}  // namespace

void RunModuleStartup() {
  static std::once_flag once;
  std::call_once(once, [] {
    // 1. host product and its log-switch key
    // 2. the VIP query lock
    // 3. the "log" folder and the log switch
    // 4. the pop-control class
    RegisterPopControlClass();
    // 5. the log lock
    // 6. data root empty, white-IP cache not yet evaluated
    ResetDataRoot();
  });
}

}  // namespace popCtrl
