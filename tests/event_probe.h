// The probe child of the named-event tests: "EventProbe" NAME opens the event
// and ends with one of these codes.
#ifndef ZPOPCTRL_TESTS_EVENT_PROBE_H_
#define ZPOPCTRL_TESTS_EVENT_PROBE_H_

namespace zpc_test {

constexpr int kProbeAbsent = 10;
constexpr int kProbeNotSignalled = 11;
constexpr int kProbeSignalled = 12;
constexpr int kProbeFailed = 13;

}  // namespace zpc_test

#endif  // ZPOPCTRL_TESTS_EVENT_PROBE_H_
