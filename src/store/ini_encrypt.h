// ZIniEncrypt: the INI model of the day record files. Its text is scrambled
// (scramble.h) on its way to and from disk; it remembers the file it was
// last opened from, where the show-record store saves it.
#ifndef ZPOPCTRL_STORE_INI_ENCRYPT_H_
#define ZPOPCTRL_STORE_INI_ENCRYPT_H_

#include <string>
#include <string_view>

#include "store/ini_wrap.h"
#include "store/scramble.h"

namespace popCtrl {

class ZIniEncrypt : public ZIniWrapEx {
 public:
  ZIniEncrypt() : ZIniWrapEx(IniTextForm::kScrambled) {}

  // The pop last shown in the section (its "lsp"). Defined with the other
  // keys of the day records, in show_records.cc.
  BOOL SetLastShownPop(std::u16string_view section, std::u16string_view pop_name);

  const std::u16string& file_path() const { return file_path_; }
  void set_file_path(std::u16string path) { file_path_ = std::move(path); }

 private:
  std::u16string file_path_;  // the file the model was last opened from
};

}  // namespace popCtrl

#endif  // ZPOPCTRL_STORE_INI_ENCRYPT_H_
