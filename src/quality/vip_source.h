// The VIP level source: the user-info text of the suite's VIP library.
//
// Every query loads libzvipcore.so, creates and initialises its IZVipUserInfo
// object, takes the text, uninitialises and releases the object and unloads
// the library again; nothing is kept between queries except the changed
// current directory. The library is looked for in the folder of this
// module's own file first, then in the host executable's folder, then by
// the loader's default search.
#ifndef ZPOPCTRL_QUALITY_VIP_SOURCE_H_
#define ZPOPCTRL_QUALITY_VIP_SOURCE_H_

#include <zpopctrl/vipcore.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/dynlib.h"
#include "platform/lock.h"
#include "support/dvjson.h"

namespace popCtrl {

// The caller identifier of the pop control, for VipCallerId.
constexpr int32_t kVipCallerPopControl = 10001;

// The name of the VIP library (its file is libzvipcore.so, or zvipcore.dll).
constexpr char16_t kVipLibraryName[] = u"zvipcore";

// Process-wide words handed to IZVipUserInfo::Initialize. The user-quality
// detector writes them before each query (kVipCallerPopControl and
// ReadTryNo()); LoadVipLibrary reads them. Both start at 0.
extern std::atomic<int32_t> VipCallerId;
extern std::atomic<int32_t> VipTryNo;

// The process-wide lock held for each query of the VIP library. Re-entrant,
// as a critical section is. Lock order: taken after an object's lock, and
// never together with the log lock.
platform::RecursiveLock& VipLock();
// Creates VipLock at start-up; calling it is optional (the first VipLock()
// creates the lock too, thread-safely).
void CreateVipLock();

template <class Interface>
struct VipInterfaceTraits;
template <>
struct VipInterfaceTraits<IZVipUserInfo> {
  static const GUID* Iid() { return &IID_IZVipUserInfo; }
};

// The library and the initialised interface obtained from it. Not thread-safe:
// use it under VipLock.
template <class Client, class Interface>
class ZVipInterface {
 public:
  ZVipInterface() = default;
  ZVipInterface(const ZVipInterface&) = delete;
  ZVipInterface& operator=(const ZVipInterface&) = delete;
  // Releases what LoadVipLibrary obtained.
  virtual ~ZVipInterface() { ReleaseVipLibrary(); }

  // Makes the module's folder the current directory (not restored), loads
  // the library from there, else from the host executable's folder, else by
  // the default search, gets the
  // interface from ZVipGetClassObject and initialises it with VipCallerId and
  // VipTryNo. True when the interface is ready (or a library was already
  // held); on failure everything obtained is released again.
  bool LoadVipLibrary();
  // Uninitialises and releases the interface, then unloads the library;
  // does nothing for what is already gone.
  void ReleaseVipLibrary();

  Interface* vip_interface() const { return interface_; }

 private:
  platform::LibraryHandle library_ = nullptr;  // the loaded library, or null
  Interface* interface_ = nullptr;              // one reference held, or null
};

class ZVipUserInfo : public ZVipInterface<ZVipUserInfo, IZVipUserInfo> {
 public:
  ~ZVipUserInfo() override = default;
};

extern template class ZVipInterface<ZVipUserInfo, IZVipUserInfo>;

// Under VipLock: loads the library, takes its user-info text, parses it into
// *document (which should be empty; the parse's result is not consulted) and
// frees the text and the library. True when the library delivered a text,
// whether or not it parsed; false (document empty) when the library is
// missing, lacks the export, fails to hand out or initialise its object, or
// returns no text, and for a null document. Never throws.
bool QueryVipUserInfo(DvJson::Document* document);

// TryNo from section "common" of <ProgramPath>ressrc/chs/uplive.svr, else
// the 4 bytes of the registry value "TryNo" under
// SOFTWARE\Tarvel\HalvorCommon\Update whatever its type; 0 when neither
// gives a value other than 0.
int32_t ReadTryNo();

// The registry value "ProgramPath" of SOFTWARE\Tarvel\HalvorCommon (REG_SZ or
// REG_EXPAND_SZ, not expanded) with a '/' appended when it ends in neither
// '/' nor '\'; empty when the key does not open with query, set-value and
// create-subkey rights, or the value is missing, empty, of another type, not
// terminated within its data, of odd byte length or longer than 260
// characters with its terminator.
std::u16string ReadProgramPath();

}  // namespace popCtrl

#endif  // ZPOPCTRL_QUALITY_VIP_SOURCE_H_
