#include "vst3/component.h"

#include "desktop/shaper_effect.h"
#include "desktop/state.h"
#include "panels/records/panel_records.h"
#include "vst3/editor_view.h"
#include "vst3/parameter.h"
#include "vst3/sdk/utf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace quarnel::plugins {

using namespace vst3;

namespace {

constexpr std::uint32_t kMaxStateBytes = 8u * 1024u * 1024u;

// A normalized switch value: on by the bypass parameter's own rule, so its text and the sound agree.
bool isOn(double normalized) noexcept {
    return bypassIsOn(normalized);
}

// Note-on velocity 0..1 as a MIDI data byte; a note-on never turns into a note-off here, so 0 becomes 1.
std::uint8_t velocityByte(float velocity) noexcept {
    const double scaled = static_cast<double>(velocity) * 127.0;
    if (!(scaled >= 1.0)) // also catches NaN
        return 1;
    if (scaled >= 127.0) return 127;
    return static_cast<std::uint8_t>(std::round(scaled));
}

// The audio thread's entry for each of the effect's parameters, by position in its list.
std::vector<AutomationTarget> automationTargets(const desktop::Effect& effect) {
    std::vector<AutomationTarget> targets;
    targets.reserve(effect.params.size());
    for (const desktop::ParamSpec& spec : effect.params)
        targets.push_back(AutomationTarget::of(spec, !spec.view && effect.affectsLatency(spec.id)));
    return targets;
}

} // namespace

FUnknown* QNVST3Effect::createInstance(void*) {
    try {
        auto* effect = new QNVST3Effect;
        return static_cast<IComponent*>(effect);
    } catch (...) {
        return nullptr;
    }
}

QNVST3Effect::QNVST3Effect() : effect_(desktop::createEffect()), targets_(automationTargets(*effect_)) {}

QNVST3Effect::QNVST3Effect(std::unique_ptr<desktop::Effect> effect)
    : effect_(effect ? std::move(effect) : desktop::createEffect()), targets_(automationTargets(*effect_)) {}

QNVST3Effect::~QNVST3Effect() {
    releaseViewHosts();
    stopLatencyTimer();
}

tresult QNVST3Effect::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    if (offerInterface<IProcessContextRequirements>(this, iid, obj)) return kResultOk;
    return SingleComponentEffect::queryInterface(iid, obj);
}

uint32 QNVST3Effect::addRef() {
    return SingleComponentEffect::addRef();
}

uint32 QNVST3Effect::release() {
    return SingleComponentEffect::release();
}

tresult QNVST3Effect::initialize(FUnknown* context) {
    const tresult base = SingleComponentEffect::initialize(context);
    if (base != kResultOk) return base;
    try {
        addAudioInput(u"Input", SpeakerArr::kStereo);
        addAudioOutput(u"Output", SpeakerArr::kStereo);
        if (effect_->wantsMIDI()) {
            effect_->setReceivesMIDI(true);
            addEventInput(u"MIDI In", 16);
        }

        // The root unit heads the tree: the group units name it as their parent, and parameters without a
        // group sit in it.
        addUnit(std::make_unique<Unit>(u"Root", kRootUnitId, kNoParentUnitId, kNoProgramListId));
        const std::vector<std::string> groups = effect_->groups();
        for (std::size_t i = 0; i < groups.size(); ++i) {
            String128 name{};
            utf8ToUtf16(groups[i], name, 128);
            addUnit(std::make_unique<Unit>(name, static_cast<UnitID>(i + 1), kRootUnitId, kNoProgramListId));
        }

        for (const desktop::ParamSpec& spec : effect_->params) {
            auto parameter = std::make_unique<QNParameter>(&spec, effect_.get());
            ParameterInfo& info = parameter->getInfo();
            info.id = spec.id;
            utf8ToUtf16(spec.name, info.title, 128);
            utf8ToUtf16(spec.name, info.shortTitle, 128);
            utf8ToUtf16(desktop::Effect::unitLabel(spec.unit), info.units, 128);
            const bool isList = !spec.items.empty();
            info.stepCount = isList ? static_cast<int32>(spec.items.size()) - 1 : (spec.unit == 2 ? 1 : 0);
            info.defaultNormalizedValue = spec.toNormalized(spec.def);
            // The last group of that name wins, as a map keyed by name would give.
            info.unitId = kRootUnitId;
            for (std::size_t g = 0; g < groups.size(); ++g)
                if (groups[g] == spec.group) info.unitId = static_cast<UnitID>(g + 1);
            info.flags = ParameterInfo::kCanAutomate | (isList ? ParameterInfo::kIsList : 0);
            parameter->setNormalized(info.defaultNormalizedValue);
            parameter->setPrecision(2);
            parameters.addParameter(std::move(parameter));
        }

        parameters.addParameter(std::make_unique<BypassParameter>(kBypassId, kRootUnitId));
    } catch (...) {
        return kOutOfMemory;
    }
    // Relaxed: nothing else is published with the latency; readers only compare it.
    latency_.store(effect_->latencySamples(), std::memory_order_relaxed);
    return kResultOk;
}

tresult QNVST3Effect::terminate() {
    releaseViewHosts();
    stopLatencyTimer();
    return SingleComponentEffect::terminate();
}

tresult QNVST3Effect::setComponentState(IBStream*) {
    // The single component receives its whole state through setState.
    return kResultOk;
}

tresult QNVST3Effect::setParamNormalized(ParamID id, ParamValue value) {
    const tresult result = SingleComponentEffect::setParamNormalized(id, value);
    // A value that is not a number would reach the effect as its default; the host parameter kept its
    // value, so the effect keeps its own too.
    if (!std::isfinite(value)) return result;
    if (id == kBypassId) {
        effect_->setBypass(isOn(value));
    } else if (const desktop::ParamSpec* spec = effect_->param(id)) {
        if (effect_->setValue(id, spec->toPlain(value))) reportLatencyIfChanged(0);
    }
    pollLatencyWithoutTimer();
    return result;
}

IPlugView* QNVST3Effect::createView(FIDString name) {
    if (name == nullptr || std::strcmp(name, kViewTypeEditor) != 0) return nullptr;
    try {
        installEditorPanel();
        // Hosts gone since the last view are dropped from the list.
        std::erase_if(viewHosts_, [](const std::weak_ptr<VST3ViewHost>& host) { return host.expired(); });
        auto host = std::make_shared<VST3ViewHost>(this);
        viewHosts_.push_back(host);
        return new QNPlugView(this, std::move(host), editorPlatform());
    } catch (...) {
        return nullptr;
    }
}

void QNVST3Effect::releaseViewHosts() noexcept {
    for (const std::weak_ptr<VST3ViewHost>& weak : viewHosts_)
        if (const std::shared_ptr<VST3ViewHost> host = weak.lock()) host->clearOwner();
    viewHosts_.clear();
}

tresult QNVST3Effect::setActive(TBool state) {
    if (state != 0) {
        const AudioBus* output =
            audioOutputs.size() > 0 ? static_cast<const AudioBus*>(audioOutputs.at(0)) : nullptr;
        const int channels = output != nullptr && output->getArrangement() == SpeakerArr::kMono ? 1 : 2;
        maxBlock_ = std::max<int32>(1, processSetup.maxSamplesPerBlock);
        // A host that never called setupProcessing, or sent nonsense, still gets a working effect.
        const double rate = std::isfinite(processSetup.sampleRate) && processSetup.sampleRate > 0.0
                                ? processSetup.sampleRate
                                : 44100.0;
        effect_->prepare(rate, channels, maxBlock_);
        effect_->reset();
        // Relaxed: see initialize.
        latency_.store(effect_->latencySamples(), std::memory_order_relaxed);
        startLatencyTimer();
    } else {
        stopLatencyTimer();
        pollLatencyWithoutTimer();
    }
    return kResultOk;
}

tresult QNVST3Effect::getState(IBStream* state) {
    if (state == nullptr) return kInvalidArgument;
    pollLatencyWithoutTimer();
    try {
        std::vector<std::uint8_t> bytes = desktop::state::encode(*effect_, effect_->bypass());
        if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int32>::max())) return kResultFalse;
        const auto size = static_cast<int32>(bytes.size());
        int32 written = 0;
        const tresult result = state->write(bytes.data(), size, &written);
        return result == kResultOk && written == size ? kResultOk : kResultFalse;
    } catch (...) {
        return kResultFalse;
    }
}

tresult QNVST3Effect::setState(IBStream* state) {
    if (state == nullptr) return kInvalidArgument;
    try {
        // Everything up to the decoded dictionary may fail; the effect is not touched before that.
        auto readFully = [state](std::uint8_t* to, std::size_t count) {
            std::size_t got = 0;
            while (got < count) {
                const auto want = static_cast<int32>(std::min<std::size_t>(count - got, 1u << 30));
                int32 read = 0;
                if (state->read(to + got, want, &read) != kResultOk || read <= 0 || read > want) return false;
                got += static_cast<std::size_t>(read);
            }
            return true;
        };
        std::uint8_t header[8];
        if (!readFully(header, sizeof header)) return kResultFalse;
        const std::uint32_t length = desktop::state::payloadLength(header);
        if (length < 1 || length > kMaxStateBytes) return kResultFalse;
        std::vector<std::uint8_t> buffer(8 + static_cast<std::size_t>(length));
        std::copy(std::begin(header), std::end(header), buffer.begin());
        if (!readFully(buffer.data() + 8, length)) return kResultFalse;
        auto dictionary = desktop::state::decode(buffer.data(), buffer.size());
        if (!dictionary) return kResultFalse;

        const desktop::state::Saved saved = desktop::state::read(*effect_, &*dictionary);
        const bool bypass = desktop::state::bypassIn(&*dictionary);
        effect_->readExtraState(&*dictionary, false);

        effect_->setBypass(bypass);
        if (Parameter* parameter = parameters.getParameter(kBypassId))
            parameter->setNormalized(bypass ? 1.0 : 0.0);
        for (const auto& [id, value] : saved.values) {
            effect_->setValue(id, value);
            const desktop::ParamSpec* spec = effect_->param(id);
            if (Parameter* parameter = parameters.getParameter(id); parameter != nullptr && spec != nullptr)
                parameter->setNormalized(spec->toNormalized(effect_->value(id)));
        }
        if (saved.hasPreset) effect_->setCurrentPreset({saved.presetNumber, saved.presetName});

        const int32 latency = effect_->latencySamples();
        // Relaxed: see initialize; the exchange keeps the compare and the store one step.
        const bool latencyChanged = latency_.exchange(latency, std::memory_order_relaxed) != latency;
        if (IComponentHandler* handler = getComponentHandler())
            handler->restartComponent(latencyChanged ? (kParamValuesChanged | kLatencyChanged)
                                                     : kParamValuesChanged);
        return kResultOk;
    } catch (...) {
        return kResultFalse;
    }
}

tresult QNVST3Effect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                         SpeakerArrangement* outputs, int32 numOuts) {
    if (numIns != 1 || numOuts != 1 || inputs == nullptr || outputs == nullptr || inputs[0] != outputs[0])
        return kResultFalse;
    if (inputs[0] != SpeakerArr::kMono && inputs[0] != SpeakerArr::kStereo) return kResultFalse;
    auto* input = static_cast<AudioBus*>(audioInputs.at(0));
    auto* output = static_cast<AudioBus*>(audioOutputs.at(0));
    if (input == nullptr || output == nullptr) return kResultFalse;
    input->setArrangement(inputs[0]);
    output->setArrangement(outputs[0]);
    return kResultTrue;
}

tresult QNVST3Effect::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 QNVST3Effect::getLatencySamples() {
    return static_cast<uint32>(std::max(0, effect_->latencySamples()));
}

tresult QNVST3Effect::setupProcessing(ProcessSetup& setup) {
    if (setup.symbolicSampleSize != kSample32) return kResultFalse;
    return SingleComponentEffect::setupProcessing(setup);
}

tresult QNVST3Effect::setProcessing(TBool) {
    return kResultOk;
}

uint32 QNVST3Effect::getTailSamples() {
    return 0;
}

uint32 QNVST3Effect::getProcessContextRequirements() {
    return IProcessContextRequirements::kNeedProjectTimeMusic |
           IProcessContextRequirements::kNeedBarPositionMusic | IProcessContextRequirements::kNeedTempo |
           IProcessContextRequirements::kNeedTimeSignature | IProcessContextRequirements::kNeedTransportState;
}

std::int32_t QNVST3Effect::reportedLatency() const noexcept {
    // Relaxed: see initialize.
    return latency_.load(std::memory_order_relaxed);
}

// ---- audio thread ----

// Inline into process, its one caller, as are the other steps of a block below.
[[gnu::always_inline]] inline void
QNVST3Effect::collectParameterChanges(IParameterChanges& changes) noexcept {
    const int32 queues = changes.getParameterCount();
    for (int32 q = 0; q < queues; ++q) {
        IParamValueQueue* queue = changes.getParameterData(q);
        if (queue == nullptr) continue;
        const ParamID id = queue->getParameterId();
        // Ids past the signed range would read as the MIDI marker; no parameter lives there.
        if (id > static_cast<ParamID>(std::numeric_limits<std::int32_t>::max())) continue;
        const int32 points = queue->getPointCount();
        for (int32 p = 0; p < points; ++p) {
            int32 offset = 0;
            ParamValue value = 0.0;
            if (queue->getPoint(p, offset, value) != kResultOk || !std::isfinite(value)) continue;
            if (!take({static_cast<std::int32_t>(id), offset, value, 0, 0, 0})) return;
        }
    }
}

void QNVST3Effect::collectMidi(IEventList& list, int32 count) noexcept {
    for (int32 i = 0; i < count && !events_.full(); ++i) {
        vst3::Event e{};
        if (list.getEvent(i, e) != kResultOk) continue;
        if (e.type == vst3::Event::kNoteOnEvent) {
            take({kMidiEventId, e.sampleOffset, 0.0,
                  static_cast<std::uint8_t>(0x90 | (e.noteOn.channel & 15)),
                  static_cast<std::uint8_t>(e.noteOn.pitch & 127), velocityByte(e.noteOn.velocity)});
        } else if (e.type == vst3::Event::kNoteOffEvent) {
            take({kMidiEventId, e.sampleOffset, 0.0,
                  static_cast<std::uint8_t>(0x80 | (e.noteOff.channel & 15)),
                  static_cast<std::uint8_t>(e.noteOff.pitch & 127), 0});
        }
    }
}

[[gnu::always_inline]] inline desktop::BlockTiming
QNVST3Effect::readTransport(const ProcessContext& context) noexcept {
    const uint32 state = context.state;
    // The whole reading only for the editor's beat slot; the effect's timing takes four of its values.
    if (transport_.slotWanted(*effect_)) [[unlikely]] {
        desktop::HostTransport transport;
        transport.projectTimeValid = (state & ProcessContext::kProjectTimeMusicValid) != 0;
        transport.tempoValid = (state & ProcessContext::kTempoValid) != 0;
        transport.playing = (state & ProcessContext::kPlaying) != 0;
        transport.quarterNotes = context.projectTimeMusic;
        transport.tempo = context.tempo;
        transport.barStartValid = (state & ProcessContext::kBarPositionValid) != 0;
        transport.barStart = context.barPositionMusic;
        transport.signatureValid = (state & ProcessContext::kTimeSigValid) != 0;
        transport.numerator = context.timeSigNumerator;
        transport.denominator = context.timeSigDenominator;
        transport_.writeSlot(*effect_, transport);
    }
    constexpr uint32 kTiming = ProcessContext::kProjectTimeMusicValid | ProcessContext::kTempoValid;
    return {(state & kTiming) == kTiming, context.projectTimeMusic, context.tempo,
            (state & ProcessContext::kPlaying) != 0};
}

[[gnu::always_inline]] inline void QNVST3Effect::applyParameter(std::uint32_t id,
                                                                double normalized) noexcept {
    const std::int32_t at = effect_->paramIndex(id);
    if (at < 0) return;
    const AutomationTarget& target = targets_[static_cast<std::size_t>(at)];
    if (target.linear)
        effect_->setInRangeValueOnAudioThread(*target.spec, target.linearPlain(normalized));
    else
        effect_->setValueOnAudioThread(*target.spec, target.spec->toPlain(normalized));
    // Release: pairs with the main thread's acquire exchange so the changed value is seen.
    if (target.affectsLatency) latencyDirty_.store(true, std::memory_order_release);
}

[[gnu::always_inline]] inline void QNVST3Effect::apply(const Event& event) noexcept {
    if (event.id == static_cast<std::int32_t>(kBypassId)) [[unlikely]] {
        effect_->setBypass(isOn(event.value));
    } else if (event.id == kMidiEventId) {
        // One clock reading serves the block's messages: they are applied within microseconds of it.
        effect_->midi(event.status, event.data1, event.data2, transport_.hostSeconds());
    } else if (event.id >= 0) {
        applyParameter(static_cast<std::uint32_t>(event.id), event.value);
    }
}

[[gnu::always_inline]] inline bool QNVST3Effect::take(const Event& event) noexcept {
    if (event.sampleOffset > 0) return events_.insert(event);
    // An event at or before the block's first frame applies as it is read: every event read after it
    // belongs at or after that frame, and the events before the block apply at its first frame in the
    // order they came.
    if (!events_.admit()) return false;
    apply(event);
    return true;
}

tresult QNVST3Effect::process(ProcessData& data) {
    transport_.beginBlock();
    desktop::BlockTiming timing;
    const desktop::BlockTiming* timed = nullptr;
    if (data.processContext != nullptr) {
        timing = readTransport(*data.processContext);
        timed = &timing;
    }
    events_.clear();
    if (data.inputParameterChanges != nullptr) collectParameterChanges(*data.inputParameterChanges);
    if (data.inputEvents != nullptr && !events_.full()) {
        if (const int32 count = data.inputEvents->getEventCount(); count > 0)
            collectMidi(*data.inputEvents, count);
    }

    const int32 frames = data.numSamples;
    // Forced inline, as apply is: the usual block's events then apply within process.
    auto applyOne = [this](const Event& event) __attribute__((always_inline)) {
        apply(event);
    };
    // A block with nothing to process still takes its timing, then the events still listed: with no
    // frames all at once, else at their frames.
    auto withoutAudio = [&](int32 length) {
        if (timed != nullptr)
            effect_->hostTiming(timing.valid, timing.quarterNotes, timing.tempo, timing.playing);
        events_.run(length, maxBlock_, applyOne, [](int32, int32) {});
    };
    if (frames <= 0 || data.numInputs < 1 || data.numOutputs < 1 || data.inputs == nullptr ||
        data.outputs == nullptr) [[unlikely]] {
        withoutAudio(0);
        return kResultOk;
    }

    const AudioBusBuffers& input = data.inputs[0];
    AudioBusBuffers& output = data.outputs[0];
    const int32 used = std::min<int32>(std::min(input.numChannels, output.numChannels), 2);
    // Buffers that are missing, or not 32-bit, are not touched: the events still apply. The right
    // channel's buffers are looked at only when two channels are used.
    float* const* in = input.channelBuffers32;
    float* const* out = output.channelBuffers32;
    const bool audio = used >= 1 && data.symbolicSampleSize == kSample32 && in != nullptr && out != nullptr &&
                       in[0] != nullptr && out[0] != nullptr &&
                       (used == 1 || (in[1] != nullptr && out[1] != nullptr));
    if (!audio) [[unlikely]] {
        withoutAudio(frames);
        output.silenceFlags = 0;
        return kResultOk;
    }

    events_.run(frames, maxBlock_, applyOne, [&](int32 position, int32 length) {
        // The first slice reads the host's buffers in place and takes the block's timing with it.
        if (position == 0) {
            effect_->processWithTiming(timed, in, out, used, length);
            return;
        }
        const float* sliceIn[2] = {in[0] + position, used == 2 ? in[1] + position : nullptr};
        float* sliceOut[2] = {out[0] + position, used == 2 ? out[1] + position : nullptr};
        effect_->process(sliceIn, sliceOut, used, length);
    });
    output.silenceFlags = 0;
    return kResultOk;
}

// ---- latency ----

tresult QNVST3Effect::LatencyTimer::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    if (FUnknown::iid.matches(iid) || Linux::ITimerHandler::iid.matches(iid)) {
        *obj = static_cast<Linux::ITimerHandler*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

void QNVST3Effect::startLatencyTimer() {
    if (runLoop_) return;
    // Linux hosts have no main dispatch queue; the run loop they offer through the host context is the
    // way onto their main thread. Without one, main-thread calls do the polling instead.
    IPtr<Linux::IRunLoop> loop = queryInterfaceAs<Linux::IRunLoop>(getHostContext());
    if (loop && loop->registerTimer(&latencyTimer_, kLatencyPollMilliseconds) == kResultOk) runLoop_ = loop;
}

void QNVST3Effect::stopLatencyTimer() {
    if (!runLoop_) return;
    runLoop_->unregisterTimer(&latencyTimer_);
    runLoop_.reset();
}

void QNVST3Effect::pollLatency() {
    // Acquire: pairs with the audio thread's release store of the flag.
    if (latencyDirty_.exchange(false, std::memory_order_acquire)) reportLatencyIfChanged(0);
}

void QNVST3Effect::pollLatencyWithoutTimer() {
    if (!runLoop_) pollLatency();
}

void QNVST3Effect::reportLatencyIfChanged(int32 extraFlags) {
    const int32 latency = effect_->latencySamples();
    // Relaxed: see initialize.
    if (latency_.load(std::memory_order_relaxed) == latency) return;
    latency_.store(latency, std::memory_order_relaxed); // relaxed: see initialize
    if (IComponentHandler* handler = getComponentHandler())
        handler->restartComponent(kLatencyChanged | extraFlags);
}

} // namespace quarnel::plugins
