/*
 * Implements the host-side objects a test hands to a plug-in: per-call parameter change lists
 * built from per-parameter point queues, a component handler that records edits and restart
 * requests, and conversions between std::string and VST3 UTF-16 text. ParameterChanges owns its
 * ParamValueQueue objects through unique_ptr, and add finds or creates a parameter's queue and
 * then inserts one point in sample order. The handler's callbacks and its readers share one mutex
 * over the edit list and the restart flags. None of these objects counts references (addRef and
 * release return 1), so whoever holds them keeps them alive.
 */
#include "helpers/Vst3HostObjects.h"

#include <algorithm>
#include <set>

namespace virelo::test
{

using namespace Steinberg;

namespace
{
    // Answers only for the given interface and FUnknown and hands back the same pointer without
    // adding a reference, matching addRef implementations that always return 1.
    template <typename Interface>
    tresult queryOwnInterface (Interface* self, const TUID iid, void** object)
    {
        if (FUnknownPrivate::iidEqual (iid, Interface::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *object = self;
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }
} // namespace

//==============================================================================
ParamValueQueue::ParamValueQueue (Vst::ParamID parameterId)
    : id (parameterId)
{
    // Room for 16 points up front, so the first points added do not grow the vector.
    points.reserve (16);
}

tresult PLUGIN_API ParamValueQueue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    // Any index on an empty queue, and any out-of-range index, gives kResultFalse and leaves both
    // out-parameters unchanged.
    if (index < 0 || index >= getPointCount())
        return kResultFalse;

    sampleOffset = points[(size_t) index].first;
    value = points[(size_t) index].second;
    return kResultTrue;
}

tresult PLUGIN_API ParamValueQueue::addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    // Points stay in sample order; a second point at the same offset replaces the first.
    auto position = std::lower_bound (points.begin(), points.end(), sampleOffset,
                                      [] (const auto& point, int32 offset) { return point.first < offset; });

    // lower_bound finds the first point at or after the offset: with points at 0 and 64, adding 32
    // inserts at index 1, while adding 64 again overwrites the value at index 1.
    if (position != points.end() && position->first == sampleOffset)
        position->second = value;
    else
        position = points.insert (position, { sampleOffset, value });

    // The reported index is the point's position after insertion; points already past it have
    // moved up by one.
    index = (int32) std::distance (points.begin(), position);
    return kResultTrue;
}

tresult PLUGIN_API ParamValueQueue::queryInterface (const TUID iid, void** object)
{
    return queryOwnInterface<Vst::IParamValueQueue> (this, iid, object);
}

//==============================================================================
ParameterChanges::ParameterChanges()
{
    // The plug-in adds its output changes on the audio thread; room for all of them up front.
    queues.reserve (64);
}

ParameterChanges& ParameterChanges::add (Vst::ParamID id, int32 sampleOffset, Vst::ParamValue value)
{
    // Serves first as addParameterData's out-parameter and then as addPoint's; its final value is
    // not used.
    int32 index = 0;

    // addParameterData always returns a queue here, so the point is always added.
    if (auto* queue = addParameterData (id, index))
        queue->addPoint (sampleOffset, value, index);

    return *this;
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    if (index < 0 || index >= getParameterCount())
        return nullptr;

    return queues[(size_t) index].get();
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
{
    // A linear search keeps at most one queue per parameter ID; a new ID is appended, so its index
    // is the old count.
    for (size_t i = 0; i < queues.size(); ++i)
    {
        if (queues[i]->getParameterId() == id)
        {
            index = (int32) i;
            return queues[i].get();
        }
    }

    index = (int32) queues.size();
    // Each queue is a separate heap object, so pointers already handed out stay valid when the
    // vector reallocates.
    queues.push_back (std::make_unique<ParamValueQueue> (id));
    return queues.back().get();
}

tresult PLUGIN_API ParameterChanges::queryInterface (const TUID iid, void** object)
{
    return queryOwnInterface<Vst::IParameterChanges> (this, iid, object);
}

//==============================================================================
tresult PLUGIN_API RecordingComponentHandler::beginEdit (Vst::ParamID id)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Begin and end carry no value, so 0.0 is recorded in its place.
    edits.push_back ({ EditType::begin, id, 0.0 });
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::performEdit (Vst::ParamID id, Vst::ParamValue value)
{
    const std::lock_guard<std::mutex> guard (lock);
    edits.push_back ({ EditType::perform, id, value });
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::endEdit (Vst::ParamID id)
{
    const std::lock_guard<std::mutex> guard (lock);
    edits.push_back ({ EditType::end, id, 0.0 });
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::restartComponent (int32 flags)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Flags are ORed together, so repeated restart requests accumulate until clear.
    restartFlags |= flags;
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::queryInterface (const TUID iid, void** object)
{
    return queryOwnInterface<Vst::IComponentHandler> (this, iid, object);
}

std::vector<RecordingComponentHandler::Edit> RecordingComponentHandler::getEdits() const
{
    const std::lock_guard<std::mutex> guard (lock);
    // Returns a copy taken under the lock, so callers can walk it without holding the lock.
    return edits;
}

int32 RecordingComponentHandler::getRestartFlags() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return restartFlags;
}

std::vector<RecordingComponentHandler::Edit> RecordingComponentHandler::getEditsOutsideGestures() const
{
    std::vector<Edit> result;
    std::multiset<Vst::ParamID> open;

    // The multiset counts nested gestures per parameter. For begin 5, perform 5, end 5, perform 5,
    // only the last perform is reported; an end with no open begin falls through to the last
    // branch and is reported too, and a begin never is.
    for (const auto& edit : getEdits())
    {
        if (edit.type == EditType::begin)
            open.insert (edit.id);
        else if (edit.type == EditType::end && open.count (edit.id) > 0)
            open.erase (open.find (edit.id));
        else if (open.count (edit.id) == 0)
            result.push_back (edit);
    }

    return result;
}

void RecordingComponentHandler::clear()
{
    const std::lock_guard<std::mutex> guard (lock);
    edits.clear();
    restartFlags = 0;
}

//==============================================================================
std::string toStdString (const Vst::TChar* text)
{
    std::string result;

    // Each UTF-16 unit below 0x80 becomes its ASCII character and every other unit, including each
    // half of a surrogate pair, becomes '?'; the text must be zero-terminated.
    for (; *text != 0; ++text)
        result += *text < 0x80 ? (char) *text : '?';

    return result;
}

void toString128 (const std::string& text, Vst::String128 destination)
{
    // At most 127 units, so that the terminator fits in String128's 128.
    const auto length = std::min (text.size(), (size_t) 127);

    // Bytes are widened as unsigned, so a byte above 0x7F becomes the unit with the same value
    // rather than being decoded as UTF-8.
    for (size_t i = 0; i < length; ++i)
        destination[i] = (Vst::TChar) (unsigned char) text[i];

    destination[length] = 0;
}

} // namespace virelo::test
