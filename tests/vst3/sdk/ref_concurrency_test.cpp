// Hosts take and drop references from several threads at once; the object must go away exactly once,
// after the last release.

#include "vst3/sdk/plugin_view.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace quarnel::vst3 {
namespace {

std::atomic<int> destructions{0};

class CountedView : public CPluginView {
public:
    ~CountedView() override {
        // Relaxed: the test reads it after joining every thread.
        destructions.fetch_add(1, std::memory_order_relaxed);
    }
};

TEST(ReferenceCount, ConcurrentAddRefAndReleaseDestroyOnce) {
    for (int round = 0; round < 20; ++round) {
        // Relaxed: nothing else runs yet.
        destructions.store(0, std::memory_order_relaxed);
        auto* view = new CountedView;
        constexpr int kThreads = 4;
        for (int t = 0; t < kThreads; ++t)
            view->addRef(); // one reference per thread
        view->release();    // the creation reference
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([view] {
                for (int i = 0; i < 1000; ++i) {
                    view->addRef();
                    view->release();
                }
                view->release();
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        // Relaxed: the joins ordered every write before this read.
        EXPECT_EQ(destructions.load(std::memory_order_relaxed), 1);
    }
}

} // namespace
} // namespace quarnel::vst3
