// The plug view base as a host uses it: interfaces, size, attach/remove hooks, frame and content scale.

#include "vst3/sdk/plugin_view.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace quarnel::vst3 {
namespace {

// Records the hooks the base calls as numbers in call order: 1 for attached, 2 for removed, 3 for
// a scale change. Both pointers are borrowed and must outlive the view, because its destructor
// writes through destroyed_.
class HookedView : public CPluginView {
public:
    HookedView(const ViewRect* rect, std::vector<int>* hooks, bool* destroyed)
        : CPluginView(rect), hooks_(hooks), destroyed_(destroyed) {}
    ~HookedView() override { *destroyed_ = true; }

protected:
    void attachedToParent() override { hooks_->push_back(1); }
    void removedFromParent() override { hooks_->push_back(2); }
    void contentScaleChanged(float) override { hooks_->push_back(3); }

private:
    std::vector<int>* hooks_;
    bool* destroyed_;
};

// The view starts with one reference, owned by the fixture. TearDown expects its release to reach
// 0 and destroy the view, so a test that leaks a reference fails here.
class PluginViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This rectangle is gone when SetUp returns, so the view has to copy it rather than keep
        // the pointer.
        const ViewRect initial{0, 0, 554, 323};
        view = new HookedView(&initial, &hooks, &destroyed);
    }
    void TearDown() override {
        if (!destroyed) {
            EXPECT_EQ(view->release(), 0u);
        }
        EXPECT_TRUE(destroyed);
    }
    std::vector<int> hooks;
    bool destroyed = false;
    IPlugView* view = nullptr;
};

TEST_F(PluginViewTest, AnswersViewAndContentScaleOnly) {
    void* object = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid.data(), &object), kResultOk);
    // A cast from void* adjusts nothing, so queryInterface must already return the address of the
    // requested interface.
    auto* scale = static_cast<IPlugViewContentScaleSupport*>(object);
    ASSERT_EQ(view->queryInterface(FUnknown::iid.data(), &object), kResultOk);
    EXPECT_EQ(object, static_cast<void*>(view));
    static_cast<FUnknown*>(object)->release();
    object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(view->queryInterface(IPlugFrame::iid.data(), &object), kNoInterface);
    EXPECT_EQ(object, nullptr);

    EXPECT_EQ(scale->setContentScaleFactor(2.0f), kResultTrue);
    EXPECT_EQ(scale->setContentScaleFactor(std::nanf("")), kInvalidArgument);
    EXPECT_EQ(scale->setContentScaleFactor(0.0f), kInvalidArgument);
    EXPECT_FLOAT_EQ(static_cast<HookedView*>(view)->getContentScaleFactor(), 2.0f);
    // A single 3 means the refused NaN and 0 were turned away before the hook ran, just as the
    // stored factor stayed at 2.
    EXPECT_EQ(hooks, std::vector<int>{3});
    // The count went from 1 to 2 with the scale query, to 3 with the FUnknown query and back to 2
    // with its release, so this one leaves the fixture's reference.
    EXPECT_EQ(scale->release(), 1u);
    EXPECT_FALSE(destroyed);
}

TEST_F(PluginViewTest, KeepsTheSizeTheHostGives) {
    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultTrue);
    EXPECT_EQ(size.getWidth(), 554);
    EXPECT_EQ(size.getHeight(), 323);
    ViewRect bigger{0, 0, 800, 600};
    EXPECT_EQ(view->onSize(&bigger), kResultTrue);
    ASSERT_EQ(view->getSize(&size), kResultTrue);
    EXPECT_EQ(size.right, 800);
    EXPECT_EQ(size.bottom, 600);
    EXPECT_EQ(view->getSize(nullptr), kInvalidArgument);
    EXPECT_EQ(view->onSize(nullptr), kInvalidArgument);
    // Refusing to resize does not stop onSize: the 800 by 600 given above was stored all the same.
    EXPECT_EQ(view->canResize(), kResultFalse);
    EXPECT_EQ(view->checkSizeConstraint(&bigger), kResultFalse);
}

TEST_F(PluginViewTest, AttachAndRemoveCallTheHooksAndMayRepeat) {
    int window = 0;
    auto* concrete = static_cast<HookedView*>(view);
    // A null parent is refused before the hook runs; otherwise the list checked at the end would
    // hold an extra 1.
    EXPECT_EQ(view->attached(nullptr, kPlatformTypeX11EmbedWindowID), kInvalidArgument);
    EXPECT_FALSE(concrete->isAttached());
    EXPECT_EQ(view->attached(&window, kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(concrete->getSystemWindow(), &window);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_FALSE(concrete->isAttached());
    EXPECT_EQ(view->attached(&window, kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(hooks, (std::vector<int>{1, 2, 1, 2}));
}

// HookedView overrides none of these methods, so the answers come from the base. A view that wants
// to be shown or to take input has to override them.
TEST_F(PluginViewTest, HandlesNoInputAndSupportsNoPlatformByDefault) {
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kNotImplemented);
    EXPECT_EQ(view->onKeyDown(u'a', 0, 0), kResultFalse);
    EXPECT_EQ(view->onKeyUp(u'a', 0, 0), kResultFalse);
    EXPECT_EQ(view->onWheel(1.0f), kResultFalse);
    EXPECT_EQ(view->onFocus(1), kResultFalse);
}

TEST_F(PluginViewTest, KeepsTheFrameWithoutCountingIt) {
    struct Frame : IPlugFrame {
        tresult queryInterface(const TUID, void** obj) override {
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 addRef() override { return ++refs; }
        uint32 release() override { return --refs; }
        tresult resizeView(IPlugView*, ViewRect*) override { return kResultTrue; }
        // Starts at 1 for the test's own hold, so an addRef from setFrame would show as 2.
        uint32 refs = 1;
    } frame;
    EXPECT_EQ(view->setFrame(&frame), kResultTrue);
    EXPECT_EQ(static_cast<HookedView*>(view)->getFrame(), &frame);
    EXPECT_EQ(frame.refs, 1u);
    // The view outlives this test body, as TearDown releases it, while the frame is a local.
    // Clearing the pointer here keeps the view from holding the address of a dead frame.
    EXPECT_EQ(view->setFrame(nullptr), kResultTrue);
    EXPECT_EQ(static_cast<HookedView*>(view)->getFrame(), nullptr);
}

} // namespace
} // namespace quarnel::vst3
