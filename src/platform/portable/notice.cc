/*
 * Passes notice texts to a single process-wide sink that can be swapped at run time; without one
 * they are dropped.
 */
#include "platform/notice.h"

#include <atomic>

namespace popCtrl::platform {

namespace {
std::atomic<NoticeSink> g_sink{nullptr};
}  // namespace

void SetNoticeSink(NoticeSink sink) { g_sink.store(sink, std::memory_order_release); }

void ReportNotice(std::u16string_view text) {
  const NoticeSink sink = g_sink.load(std::memory_order_acquire);
  if (sink != nullptr) sink(text);
}

}  // namespace popCtrl::platform
