#pragma once

// A drive's thread held by the test, as a mount that stops answering holds
// it: every look asked of that drive waits behind it until `let_go`, or the
// holder's end, so that no test leaves the thread held.
//
//   qm_test::HeldLane box(app, "box");
//   ...  // looks at the drive wait; its deadline passes with the clock
//   box.let_go();

#include <memory>
#include <semaphore>
#include <string>
#include <utility>

#include "remote/drive_looks.h"
#include "runtime/app.h"

namespace qm_test {

class HeldLane {
public:
    HeldLane(runtime::App& app, const std::string& lane) {
        remote::drive_look_threads(app)->post(lane, [held = m_held] { held->acquire(); });
    }
    ~HeldLane() { let_go(); }
    HeldLane(const HeldLane&) = delete;
    HeldLane& operator=(const HeldLane&) = delete;

    void let_go() {
        if (std::exchange(m_holding, false)) m_held->release();
    }

private:
    std::shared_ptr<std::binary_semaphore> m_held = std::make_shared<std::binary_semaphore>(0);
    bool m_holding = true;
};

}  // namespace qm_test
