// Capture windows: parameter changes that need a new window are handed to the message thread, which
// builds and publishes it; the audio thread adopts it seamlessly or through a short crossfade, and
// retired windows are freed on the message thread once the audio thread has moved past them.
#include "processor/PluginProcessor.h"

#include "processor/GainCurves.h"

#include <algorithm>
#include <cmath>
#include <cstring>

//==============================================================================
// Parameter hand-over (any thread) and window building (message thread).

void ZALMORAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // Only sets request flags and wakes the message thread, because building a window loads
    // networks and must not happen on the calling thread.
    if (parameterID == "ampProfile")
    {
        const int step = zalmor::profileFromGain (newValue);
        // exchange returns the step requested before. Gain movement that stays within one step
        // therefore asks for no new window.
        if (requestedAmpProfile.exchange (step) == step)
            return;
        windowReloadRequested.store (true);
    }
    else if (parameterID == "ampBank" || parameterID == "ampBoost")
    {
        windowReloadRequested.store (true);
    }
    else if (parameterID == "stereo")
    {
        stereoReloadRequested.store (true);
    }
    else
    {
        return;
    }

    triggerAsyncUpdate();
}

// The flag changes at once for its readers; when the reload runs, handleAsyncUpdate sets it again
// from the parameter value.
void ZALMORAudioProcessor::setAmpBankFlag (bool on)
{
    ampBankFlag.store (on, std::memory_order_relaxed);
    windowReloadRequested.store (true);
    triggerAsyncUpdate();
}

void ZALMORAudioProcessor::setAmpBoostFlag (bool on)
{
    ampBoostFlag.store (on, std::memory_order_relaxed);
    windowReloadRequested.store (true);
    triggerAsyncUpdate();
}

void ZALMORAudioProcessor::setModelStreamSource (zalmor::ModelStreamSource source)
{
    // Affects only networks loaded from now on. A later window still shares matching networks with
    // the one before it.
    modelStreamSource = std::move (source);
}

bool ZALMORAudioProcessor::wantsRightModels() const
{
    // Right-channel networks cost a second network per capture; only true stereo uses them.
    return isStereoBuses() && stereoValue->load (std::memory_order_relaxed) > 0.5f;
}

std::shared_ptr<ZALMORAudioProcessor::AmpModelWindow> ZALMORAudioProcessor::loadPublishedWindow() const
{
    // The copy is made under the lock and shares ownership, so the caller's window stays alive
    // even if another is published meanwhile.
    const juce::ScopedLock lock (publishLock);
    return publishedWindowOwner;
}

void ZALMORAudioProcessor::handleAsyncUpdate()
{
    // The request is cleared before the parameters are read. A change that arrives during the
    // build sets it again and gets its own pass, so it is not lost.
    if (windowReloadRequested.exchange (false))
    {
        const bool bank = ampBankValue->load() > 0.5f;
        const bool boost = ampBoostValue->load() > 0.5f;
        const int profile = zalmor::profileFromGain (ampProfileValue->load());
        ampBankFlag.store (bank, std::memory_order_relaxed);
        ampBoostFlag.store (boost, std::memory_order_relaxed);

        const auto published = loadPublishedWindow();
        const bool stereo = wantsRightModels();
        const bool missingRight = stereo && published != nullptr && ! published->hasAllRightModels();

        // Repeated requests for the window already published end here. If the build fails, the
        // published window and currentProfile stay as they are.
        if (published == nullptr || published->bank != bank || published->boost != boost
            || published->profile != profile || missingRight)
        {
            if (auto window = buildAmpModelWindow (profile, bank, boost, stereo, published))
            {
                publishAmpModelWindow (std::move (window));
                currentProfile = profile;
            }
        }
    }

    // Comes after the window reload, which may already have loaded the right networks;
    // loadRightModelsIfMissing then finds nothing to do.
    if (stereoReloadRequested.exchange (false) && stereoValue->load() > 0.5f)
        loadRightModelsIfMissing();
}

void ZALMORAudioProcessor::loadRightModelsIfMissing()
{
    if (! wantsRightModels())
        return;

    const auto published = loadPublishedWindow();
    if (published == nullptr || published->hasAllRightModels())
        return;

    // Rebuilds the same captures with the published window as the source, so the left networks are
    // shared and only absent right ones are loaded. The published window itself is not modified,
    // since the audio thread may be reading it.
    if (auto window = buildAmpModelWindow (published->profile, published->bank, published->boost, true, published))
        publishAmpModelWindow (std::move (window));
}

// Builds three consecutive captures, all or nothing: if one network fails to load, the result is
// empty and the caller keeps the old window. Networks with the same bank, boost and step are
// shared with the previous window.
std::shared_ptr<ZALMORAudioProcessor::AmpModelWindow>
    ZALMORAudioProcessor::buildAmpModelWindow (int profile, bool bank, bool boost, bool stereo,
                                               const std::shared_ptr<AmpModelWindow>& previous)
{
    const int p = std::clamp (profile, 1, 9);
    const int first = zalmor::firstWindowStep (p);

    auto window = std::make_shared<AmpModelWindow>();
    window->profile = p;
    window->bank = bank;
    window->boost = boost;

    const bool reusable = previous != nullptr && previous->bank == bank && previous->boost == boost;

    for (int i = 0; i < 3; ++i)
    {
        auto& entry = window->entries[(size_t) i];
        entry.profile = first + i;
        // The step is padded to two digits, so step 7 ends in "07.nam".
        const auto name = juce::String (zalmor::captureBaseName (bank, boost)) + juce::String::formatted ("%02d.nam", entry.profile);

        // Moving from steps 3, 4, 5 to 4, 5, 6 loads only step 6. Sharing the network objects is
        // also what lets adoptSeamlessly recognise a capture that is already playing.
        if (reusable)
            for (const auto& old : previous->entries)
                if (old.profile == entry.profile)
                {
                    entry.model = old.model;
                    entry.modelRight = old.modelRight;
                }

        if (entry.model == nullptr)
        {
            zalmor::loadNamModelPair (modelStreamSource, name, sampleRate, maxBlockSize, entry.model, entry.modelRight, stereo);
            // Only networks just loaded are prewarmed. A shared one may be running on the audio
            // thread and must not be touched here.
            for (auto* network : { entry.model.get(), entry.modelRight.get() })
                if (network != nullptr)
                    network->prewarm();
        }
        else if (stereo && entry.modelRight == nullptr)
        {
            entry.modelRight = zalmor::loadNamModel (modelStreamSource, name, sampleRate, maxBlockSize);
            if (entry.modelRight != nullptr)
                entry.modelRight->prewarm();
        }

        if (entry.model == nullptr || (stereo && entry.modelRight == nullptr))
        {
            juce::Logger::writeToLog ("ZALMOR amp window load failed for " + name);
            return {};
        }
    }

    return window;
}

void ZALMORAudioProcessor::publishAmpModelWindow (std::shared_ptr<AmpModelWindow> window)
{
    if (window == nullptr)
        return;

    std::shared_ptr<AmpModelWindow> replaced;
    {
        const juce::ScopedLock lock (publishLock);
        // The generation is written before the pointer is released to the audio thread, whose
        // acquire load then sees a completely filled window.
        window->generation = ++windowGeneration;
        replaced = std::exchange (publishedWindowOwner, window);
        publishedWindow.store (window.get(), std::memory_order_release);
    }

    if (replaced != nullptr)
    {
        {
            // The old window is tagged with the generation that replaced it, not its own. Until it
            // is on the list, replaced owns it, so there is no moment without an owner.
            const juce::ScopedLock lock (retireLock);
            retiredWindows.push_back ({ window->generation, std::move (replaced) });
        }
        startTimer (25);
    }
}

void ZALMORAudioProcessor::timerCallback()
{
    releaseRetiredWindows();
}

void ZALMORAudioProcessor::releaseRetiredWindows()
{
    // Freed outside the lock: destroying networks takes a while.
    std::vector<RetiredWindow> freed;
    {
        const juce::ScopedLock lock (retireLock);
        const auto acknowledged = acknowledgedGeneration.load (std::memory_order_acquire);
        // Entries to keep move to the front. With generation 5 acknowledged, an entry tagged 5 is
        // freed and one tagged 6 stays; an entry tagged 0 is kept as well.
        const auto firstKept = std::stable_partition (retiredWindows.begin(), retiredWindows.end(),
                                                      [acknowledged] (const RetiredWindow& r)
                                                      { return r.generation == 0 || r.generation > acknowledged; });
        std::move (firstKept, retiredWindows.end(), std::back_inserter (freed));
        retiredWindows.erase (firstKept, retiredWindows.end());
    }
    freed.clear();

    // The lock was released while the networks were freed, so the list is checked afresh before
    // the timer stops.
    const juce::ScopedLock lock (retireLock);
    if (retiredWindows.empty())
        stopTimer();
}

// Resets currentWindow and pendingWindow, which the audio thread uses without a lock, so audio
// must be stopped. Retired windows go without waiting for an acknowledgement.
void ZALMORAudioProcessor::dropAllWindows()
{
    stopTimer();
    {
        const juce::ScopedLock lock (publishLock);
        publishedWindow.store (nullptr, std::memory_order_release);
        publishedWindowOwner.reset();
    }
    currentWindow.reset();
    pendingWindow.reset();
    {
        const juce::ScopedLock lock (retireLock);
        retiredWindows.clear();
    }
}

//==============================================================================
// Adoption, slots, mixing and the window crossfade (audio thread).
//
// The audio thread drops a window only while the published pointer or the retired list still holds
// it: a replaced window stays listed until the audio thread acknowledges the generation that replaced
// it, which it does only after it has let go of the old one. So no network dies here.

void ZALMORAudioProcessor::updateAmpModelWindow (float gain, bool silent) noexcept
{
    // Runs on the audio thread and takes no lock: it reads the raw pointer and gains shared
    // ownership through shared_from_this.
    auto* published = publishedWindow.load (std::memory_order_acquire);
    if (published == nullptr)
        return;

    if (currentWindow == nullptr)
    {
        adoptDirectly (published->shared_from_this(), gain);
        return;
    }

    // A window already playing or already waiting for its fade needs no further work.
    if (published->generation == currentWindow->generation
        || (pendingWindow != nullptr && published->generation == pendingWindow->generation))
        return;

    auto q = published->shared_from_this();
    const bool sameBank = q->bank == currentWindow->bank && q->boost == currentWindow->boost;

    // With nothing audible a direct swap cannot click, so any running fade is abandoned and the
    // gain returns to 1.
    if (silent)
    {
        adoptDirectly (q, gain);
        pendingWindow.reset();
        windowFadeState = 0;
        windowFadeCounter = 0;
        windowFadeGain = 1.0f;
        return;
    }

    if (windowFadeState == 1)
    {
        // The newer window holds everything now audible, so the fade out turns round from the gain
        // it has reached. At gain 0.25 and a length of 400, the fade in gets 300 samples.
        if (sameBank && adoptSeamlessly (q))
        {
            pendingWindow.reset();
            windowFadeState = 2;
            windowFadeCounter = std::max (1, static_cast<int> (std::ceil ((1.0f - windowFadeGain) * windowFadeLength)));
        }
        else
        {
            // The fade out goes on and only its destination changes, so a quick series of changes
            // ends at the newest window.
            pendingWindow = std::move (q);
        }
        return;
    }

    // A fade in that is already running simply continues, because the audible blend does not
    // change.
    if (sameBank && adoptSeamlessly (q))
    {
        pendingWindow.reset();
        return;
    }

    pendingWindow = std::move (q);
    windowFadeState = 1;
    // A fade in may be interrupted here: at gain 0.4 only 0.4 of the length is left to fade, which
    // keeps the slope the same.
    windowFadeCounter = std::max (1, static_cast<int> (std::ceil (windowFadeLength * windowFadeGain)));
}

void ZALMORAudioProcessor::setModelTrimWithoutRamp (const AmpModelWindow& window, float gain) noexcept
{
    const float clamped = zalmor::clampGainToWindow (window, gain);
    modelTrimGain = modelTrimCache.getGain (zalmor::ampModelLevelDb (window.bank, window.boost, clamped) - 2.3f);
}

void ZALMORAudioProcessor::adoptDirectly (const std::shared_ptr<AmpModelWindow>& window, float gain) noexcept
{
    // slotModels holds raw pointers, so they are moved to the new networks before currentWindow
    // lets go of the old window.
    assignSlotsToWindow (*window);
    currentWindow = window;
    windowWeights = zalmor::computeProfileWeights (*window, gain);
    setModelTrimWithoutRamp (*window, gain);
}

// Returns false without having changed anything, so the caller can still fall back to the
// crossfade.
bool ZALMORAudioProcessor::adoptSeamlessly (const std::shared_ptr<AmpModelWindow>& window) noexcept
{
    // Carry the audible blend over entry by entry; only possible when every audible capture is the
    // very same network in both windows.
    std::array<float, 3> carried {};
    float sum = 0.0f;
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& entry = window->entries[i];
        for (size_t j = 0; j < 3; ++j)
        {
            const auto& old = currentWindow->entries[j];
            if (old.profile != entry.profile)
                continue;
            carried[i] = windowWeights[j];
            // A capture at or below this weight is inaudible, so its networks may differ. An
            // audible capture that has gained a right network fails here and goes through the
            // crossfade.
            if (carried[i] > 1.0e-6f && (old.model != entry.model || old.modelRight != entry.modelRight))
                return false;
        }
        sum += carried[i];
    }

    // A smaller sum means an audible capture is absent from the new window. Going from steps 3, 4,
    // 5 to 4, 5, 6, weights 0, 0.3, 0.7 carry over in full, while 0.5, 0.5, 0 leave only 0.5 and
    // are refused. The negated test also refuses NaN.
    if (! (sum >= 0.999f))
        return false;

    // Restores a sum of 1 after the small loss the test above allows.
    for (auto& w : carried)
        w /= sum;
    assignSlotsToWindow (*window);
    currentWindow = window;
    windowWeights = carried;
    return true;
}

// Maps the three window entries to the three processing slots. Kept captures are placed first,
// since a new one could otherwise take a slot whose audio must continue.
void ZALMORAudioProcessor::assignSlotsToWindow (const AmpModelWindow& window) noexcept
{
    std::array<bool, 3> claimed {};
    std::array<int, 3> slotOf { -1, -1, -1 };

    // A capture that stays keeps its slot and the audio in flight there.
    for (size_t i = 0; i < 3; ++i)
    {
        const auto* model = window.entries[i].model.get();
        if (model == nullptr)
            continue;
        for (size_t s = 0; s < 3; ++s)
            if (! claimed[s] && slotModels[0][s] == model)
            {
                claimed[s] = true;
                slotOf[i] = static_cast<int> (s);
                break;
            }
    }

    for (size_t i = 0; i < 3; ++i)
    {
        if (slotOf[i] >= 0)
            continue;
        // Three entries share three slots, so a free one is always found. Its buffers are cleared
        // because they hold audio of the network that used it before.
        for (size_t s = 0; s < 3; ++s)
            if (! claimed[s])
            {
                claimed[s] = true;
                slotOf[i] = static_cast<int> (s);
                ampSlots[s].reset();
                ampSlotsRight[s].reset();
                break;
            }
    }

    for (size_t i = 0; i < 3; ++i)
    {
        const auto s = static_cast<size_t> (slotOf[i]);
        const auto& entry = window.entries[i];
        // The left network can stay while the right one is added or removed; then only the right
        // slot starts afresh.
        if (slotModels[1][s] != entry.modelRight.get())
            ampSlotsRight[s].reset();
        slotModels[0][s] = entry.model.get();
        slotModels[1][s] = entry.modelRight.get();
        slotMap[i] = slotOf[i];
    }
}

void ZALMORAudioProcessor::clearAlignmentHistories() noexcept
{
    std::memset (alignmentHistory, 0, sizeof (alignmentHistory));
}

bool ZALMORAudioProcessor::runsTrueStereo (int processed) const noexcept
{
    // The stereo switch can be on before its networks are published, so the window playing now
    // must have them too.
    return processed >= 2 && currentWindow != nullptr && wantsRightModels() && currentWindow->hasAllRightModels();
}

// Fades the old window out, swaps at zero gain and fades the new one in; the two are never heard
// together.
void ZALMORAudioProcessor::processWindowCrossfade (juce::AudioBuffer<float>& chunk, int numChannels, float gain) noexcept
{
    const int n = chunk.getNumSamples();
    if (n < 1)
        return;

    // The fade may end inside the chunk, so m is the part it covers. From gain 1 with length 400
    // and a chunk of 128, the gain ends at 0.68.
    const int m = std::min (std::max (1, windowFadeCounter), n);
    const float step = 1.0f / static_cast<float> (std::max (1, windowFadeLength));
    const bool fadingOut = windowFadeState == 1;
    const float start = windowFadeGain;
    const float end = std::clamp (fadingOut ? start - static_cast<float> (m) * step : start + static_cast<float> (m) * step,
                                  0.0f, 1.0f);
    const float increment = (end - start) / static_cast<float> (m);
    // Samples after a completed fade out must stay silent, because the swap takes place only after
    // this chunk.
    const float rest = fadingOut ? 0.0f : end;

    for (int c = 0; c < std::min (numChannels, chunk.getNumChannels()); ++c)
    {
        auto* samples = chunk.getWritePointer (c);
        for (int k = 0; k < m; ++k)
            samples[k] *= start + static_cast<float> (k) * increment;
        for (int k = m; k < n; ++k)
            samples[k] *= rest;
    }

    windowFadeGain = end;
    windowFadeCounter -= m;
    if (windowFadeCounter >= 1)
        return;

    if (fadingOut)
    {
        // The swap happens in silence.
        if (pendingWindow != nullptr)
        {
            assignSlotsToWindow (*pendingWindow);
            currentWindow = std::move (pendingWindow);
            // Weights and model trim can jump straight to the values for the current gain, since
            // the output is at zero.
            windowWeights = zalmor::computeProfileWeights (*currentWindow, gain);
            setModelTrimWithoutRamp (*currentWindow, gain);
        }
        pendingWindow.reset();
        // The fade in starts with the next chunk, the first one the new window renders.
        windowFadeState = 2;
        windowFadeCounter = std::max (1, windowFadeLength);
        windowFadeGain = 0.0f;
    }
    else
    {
        windowFadeState = 0;
        windowFadeCounter = 0;
        windowFadeGain = 1.0f;
    }
}
