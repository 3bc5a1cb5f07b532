#include "frame/module.h"

#include <mutex>

#include "diag/decision_log.h"
#include "frame/class_registry.h"
#include "frame/pop_control.h"
#include "host/host_product.h"
#include "platform/env.h"
#include "platform/module_state.h"
#include "quality/user_quality.h"
#include "quality/vip_source.h"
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
    const bool creates = platform::Env::Get()->EnvironmentVariable(kReadOnlyLoadVariable).empty();
    // 1. host product and its log-switch key
    if (creates) {
      CreateLogSwitchKey();
    } else {
      GetHostProductCode();
    }
    // 2. the VIP query lock
    CreateVipLock();
    // 3. the "log" folder and the log switch
    PrepareLogFolderAndSwitch(creates);
    // 4. the pop-control class
    RegisterPopControlClass();
    // 5. the log lock
    CreateLogLock();
    // 6. data root empty, white-IP cache not yet evaluated
    ResetDataRoot();
    ResetWhiteIpCache();
  });
}

void RunModuleTeardown() {
  ClassRegistry::Teardown();
  platform::ReleaseModuleState();
}

}  // namespace popCtrl
