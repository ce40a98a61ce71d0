#pragma once

#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace virelo::test
{

/** The points of one parameter within one process call, kept in sample order. Owned by its
    ParameterChanges, so it is not reference counted. */
class ParamValueQueue final : public Steinberg::Vst::IParamValueQueue
{
public:
    explicit ParamValueQueue (Steinberg::Vst::ParamID parameterId);
    virtual ~ParamValueQueue() = default;

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return (Steinberg::int32) points.size(); }
    Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                            Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                            Steinberg::int32& index) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    Steinberg::Vst::ParamID id;
    std::vector<std::pair<Steinberg::int32, Steinberg::Vst::ParamValue>> points;
};

/** A host's parameter change list for one process call, used both for the automation a host
    sends (inputParameterChanges) and for the changes a plug-in reports (outputParameterChanges). */
class ParameterChanges final : public Steinberg::Vst::IParameterChanges
{
public:
    ParameterChanges();
    virtual ~ParameterChanges() = default;
    ParameterChanges (ParameterChanges&&) = default;
    ParameterChanges& operator= (ParameterChanges&&) = default;

    /** Adds one automation point; returns *this so that points can be chained. */
    ParameterChanges& add (Steinberg::Vst::ParamID id, Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value);

    void clear() noexcept { queues.clear(); }

    Steinberg::int32 PLUGIN_API getParameterCount() override { return (Steinberg::int32) queues.size(); }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id,
                                                                   Steinberg::int32& index) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    std::vector<std::unique_ptr<ParamValueQueue>> queues;
};

/** The host side of IComponentHandler: records edits and restart requests. JUCE may call it from
    its own message thread, so every access is locked. */
class RecordingComponentHandler final : public Steinberg::Vst::IComponentHandler
{
public:
    enum class EditType
    {
        begin,
        perform,
        end
    };

    struct Edit
    {
        EditType type;
        Steinberg::Vst::ParamID id;
        Steinberg::Vst::ParamValue value;
    };

    RecordingComponentHandler() = default;
    virtual ~RecordingComponentHandler() = default;

    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::int32 getRestartFlags() const;

    /** Every begin, perform and end edit since the last clear, in order. */
    std::vector<Edit> getEdits() const;

    /** The performEdit and endEdit calls that came without an open beginEdit of their parameter. */
    std::vector<Edit> getEditsOutsideGestures() const;

    void clear();

private:
    mutable std::mutex lock;
    std::vector<Edit> edits;
    Steinberg::int32 restartFlags = 0;
};

/** Text conversions between VST3's UTF-16 strings and std::string (the plug-in's texts are ASCII). */
std::string toStdString (const Steinberg::Vst::TChar* text);
void toString128 (const std::string& text, Steinberg::Vst::String128 destination);

} // namespace virelo::test
