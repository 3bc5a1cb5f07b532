// Notices: what the environment kept the module from doing as a caller
// expects (a lock not had in time, a file set aside, a folder that cannot be
// used), in one line of text each.
//
// The seam and the store report them here; the decision log, which they do
// not know, installs the sink at start-up and writes each as a line. Without
// a sink a notice goes nowhere.
#ifndef ZPOPCTRL_PLATFORM_NOTICE_H_
#define ZPOPCTRL_PLATFORM_NOTICE_H_

#include <string_view>

namespace popCtrl::platform {

// Called on the reporting thread, which holds no lock of the seam then.
using NoticeSink = void (*)(std::u16string_view text);

// Installs the sink (null removes it). Safe to call from any thread.
void SetNoticeSink(NoticeSink sink);

// Hands text to the sink, if any.
void ReportNotice(std::u16string_view text);

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_NOTICE_H_
