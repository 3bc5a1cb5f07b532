// The IUnknown part of a VIP library's user-info object, for the sample
// library and the tests' VIP libraries alike: it answers for IUnknown and
// IZVipUserInfo, counts its references from the factory's one, and the last
// Release deletes it. Public headers only, as any VIP library is built.
#ifndef ZPOPCTRL_TOOLS_ZVIPCORE_USER_INFO_BASE_H_
#define ZPOPCTRL_TOOLS_ZVIPCORE_USER_INFO_BASE_H_

#include <zpopctrl/vipcore.h>

#include <cstdint>

namespace zvip {

class UserInfoBase : public IZVipUserInfo {
 public:
  UserInfoBase(const UserInfoBase&) = delete;
  UserInfoBase& operator=(const UserInfoBase&) = delete;

  HRESULT ZPC_CALL QueryInterface(ZPC_REFIID iid_ref, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    const GUID* iid = ZpcIidAddress(iid_ref);
    if (iid == nullptr || (*iid != IID_IUnknown && *iid != IID_IZVipUserInfo)) return E_NOINTERFACE;
    *out = static_cast<IZVipUserInfo*>(this);
    AddRef();
    return S_OK;
  }
  ZPC_ULONG ZPC_CALL AddRef() override { return ++refs_; }
  ZPC_ULONG ZPC_CALL Release() override {
    if (--refs_ != 0) return refs_;
    delete this;
    return 0;
  }

 protected:
  UserInfoBase() = default;
  virtual ~UserInfoBase() = default;  // only Release deletes

 private:
  uint32_t refs_ = 1;  // the factory's reference
};

}  // namespace zvip

#endif  // ZPOPCTRL_TOOLS_ZVIPCORE_USER_INFO_BASE_H_
