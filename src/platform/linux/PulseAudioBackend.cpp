/*
 * Lists and selects the sound server's input sources and makes capture streams and players, over
 * one shared connection. Queries call connectedContext(), which starts the main loop thread and
 * connects if needed, and keep the returned lock while they start an operation and sleep in
 * waitFor(). The collect callbacks run on the main loop thread and fill the waiting caller's local
 * variables. Server events arrive separately in onSubscription(); they are compared with
 * m_knownSources and m_defaultSource, and devicesChanged is queued only for a real difference.
 * Callbacks run with the main loop lock held, which is what guards those two fields.
 */
#include "platform/linux/PulseAudioBackend.h"

#include "platform/linux/PulseAudioPlayer.h"
#include "platform/linux/PulseCaptureStream.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {

// A null value matches nothing. Property lookups return null for a missing key, and strcmp() must
// not see that.
bool isOneOf(const char *value, std::initializer_list<const char *> candidates)
{
    return value && std::any_of(candidates.begin(), candidates.end(),
                                [value](const char *candidate) { return std::strcmp(value, candidate) == 0; });
}

PulseAudioBackend::SourceInfo sourceInfoFrom(const pa_source_info &info)
{
    PulseAudioBackend::SourceInfo source;
    source.index = info.index;
    source.name = info.name ? QByteArray(info.name) : QByteArray();
    source.description = QString::fromUtf8(info.description ? info.description : "");
    source.isMonitor = info.monitor_of_sink != PA_INVALID_INDEX;
    const char *formFactor = pa_proplist_gets(info.proplist, PA_PROP_DEVICE_FORM_FACTOR);
    const char *bus = pa_proplist_gets(info.proplist, PA_PROP_DEVICE_BUS);
    // Sources the server makes up have neither a bus nor a form factor, and
    // filters on another source (remapped, echo-cancelled) name their master.
    source.isHardware = (formFactor || bus) && !pa_proplist_contains(info.proplist, PA_PROP_DEVICE_MASTER_DEVICE)
        && !isOneOf(pa_proplist_gets(info.proplist, PA_PROP_DEVICE_CLASS), {"abstract", "filter", "monitor"});
    // A source on bus "pci" without a form factor counts as built in, and so does a "usb" one
    // whose form factor is "internal"; a "usb" one with form factor "headset" does not.
    source.isBuiltIn = source.isHardware
        && (isOneOf(formFactor, {"internal"}) || isOneOf(bus, {"pci", "platform"}));
    source.format = {double(info.sample_spec.rate), info.sample_spec.channels};
    return source;
}

bool isInputSource(const pa_source_info &info)
{
    return info.monitor_of_sink == PA_INVALID_INDEX && info.sample_spec.channels > 0;
}

void collectSource(pa_context *, const pa_source_info *info, int eol, void *out)
{
    // A reply calls this once for each source and once more with a non-zero eol and no info. A
    // lookup that finds nothing therefore leaves the vector empty, which is how the callers
    // recognise an unknown source.
    if (eol == 0 && info)
        static_cast<std::vector<PulseAudioBackend::SourceInfo> *>(out)->push_back(sourceInfoFrom(*info));
}

void collectDefaultSource(pa_context *, const pa_server_info *info, void *out)
{
    if (info && info->default_source_name)
        *static_cast<QByteArray *>(out) = info->default_source_name;
}

void collectSuccess(pa_context *, int success, void *out)
{
    *static_cast<bool *>(out) = success != 0;
}

} // namespace

std::unique_ptr<AudioBackend> AudioBackend::create()
{
    return std::make_unique<PulseAudioBackend>();
}

PulseAudioBackend::PulseAudioBackend(QObject *parent)
{
    setParent(parent);
}

PulseAudioBackend::~PulseAudioBackend()
{
    // The loop is made by the first connectedContext(), so a backend that was never used has
    // nothing to take down.
    pa_threaded_mainloop *mainloop = m_mainloop.load();
    if (!mainloop)
        return;
    pa_threaded_mainloop_lock(mainloop);
    disconnectLocked();
    pa_threaded_mainloop_unlock(mainloop);
    // Stopping waits for the loop thread to end, and that thread needs the lock to get there. The
    // lock must be released first, or both would wait forever.
    pa_threaded_mainloop_stop(mainloop);
    pa_threaded_mainloop_free(mainloop);
}

PulseContextLock PulseAudioBackend::connectedContext()
{
    std::lock_guard connecting(m_connectMutex);
    // Relaxed is enough here, as m_mainloop is only written under m_connectMutex. Readers without
    // that mutex use mainloop(), whose acquire pairs with the release store below.
    pa_threaded_mainloop *mainloop = m_mainloop.load(std::memory_order_relaxed);
    if (!mainloop) {
        mainloop = pa_threaded_mainloop_new();
        if (!mainloop)
            return {};
        pa_threaded_mainloop_set_name(mainloop, "parlino-audio");
        if (pa_threaded_mainloop_start(mainloop) < 0) {
            pa_threaded_mainloop_free(mainloop);
            return {};
        }
        // Published only once its thread runs, so streams and players do not get hold of a loop
        // that failed to start and was freed.
        m_mainloop.store(mainloop, std::memory_order_release);
    }
    // The lock goes to the caller with the context: nothing reconnects (and
    // so frees the context) before the caller is done with it.
    pa_threaded_mainloop_lock(mainloop);
    // Only a READY context is reused. One that failed or was terminated since the last call cannot
    // be revived, so it is dropped and a new one is made.
    if (!m_context || pa_context_get_state(m_context) != PA_CONTEXT_READY) {
        disconnectLocked();
        if (!connectLocked()) {
            pa_threaded_mainloop_unlock(mainloop);
            return {};
        }
    }
    return PulseContextLock(mainloop, m_context);
}

bool PulseAudioBackend::connectLocked()
{
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "ParlinoOnline");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "parlinoonline");
    // The context copies the properties, so the list is freed right after, whether or not the
    // context could be made.
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop()), "ParlinoOnline",
                                             properties);
    pa_proplist_free(properties);
    if (!m_context)
        return false;
    pa_context_set_state_callback(m_context, &PulseAudioBackend::onContextState, this);
    // With no server running this fails instead of letting libpulse start one.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        disconnectLocked();
        return false;
    }
    // The state is read before each wait and again after each wake, because a signal wakes all
    // waiters on the loop, whatever it was meant for. The wait gives up the lock while it sleeps,
    // which lets the loop thread move the context on.
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            disconnectLocked();
            return false;
        }
        pa_threaded_mainloop_wait(mainloop());
    }
    pa_context_set_subscribe_callback(m_context, &PulseAudioBackend::onSubscription, this);
    // Subscribed before the list below is taken, so a source that appears in between is still
    // announced. If it shows up in both, the set keeps it from being reported twice.
    waitFor(pa_context_subscribe(
        m_context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
        nullptr, nullptr));
    m_knownSources.clear();
    for (const SourceInfo &source : sourcesLocked(m_context)) {
        if (!source.isMonitor)
            m_knownSources.insert(source.index);
    }
    m_defaultSource = defaultSourceNameLocked(m_context);
    return true;
}

void PulseAudioBackend::disconnectLocked()
{
    if (!m_context)
        return;
    // The callbacks go first: disconnecting changes the context's state and would otherwise call
    // onContextState() in the middle of the teardown.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    // Null marks the backend as unconnected, so a second call does nothing and connectedContext()
    // knows to connect again.
    m_context = nullptr;
}

void PulseAudioBackend::waitFor(pa_operation *op)
{
    // No operation means the request could not be made. The caller's result variable keeps its
    // initial value, which reads as nothing found or as failure.
    if (!op)
        return;
    // The operation's own state is watched, not its result callback: when the connection breaks,
    // the operation is cancelled without a result, and a wait for the result would not end.
    pa_operation_set_state_callback(
        op, [](pa_operation *, void *mainloop) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(mainloop), 0);
        },
        mainloop());
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(mainloop());
    // The operation may outlive this call if libpulse still holds a reference, so its callback is
    // removed before ours is dropped.
    pa_operation_set_state_callback(op, nullptr, nullptr);
    pa_operation_unref(op);
}

void PulseAudioBackend::releaseStream(pa_stream *&stream)
{
    if (!stream)
        return;
    // Cleared before the disconnect, whose state change would otherwise reach the stream's owner
    // and look like a loss caused by the server.
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_moved_callback(stream, nullptr, nullptr);
    // A stream that has failed or ended has no connection left to close; only the reference
    // remains to be dropped.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

std::vector<PulseAudioBackend::SourceInfo> PulseAudioBackend::sourcesLocked(pa_context *context)
{
    std::vector<SourceInfo> sources;
    waitFor(pa_context_get_source_info_list(context, collectSource, &sources));
    return sources;
}

QByteArray PulseAudioBackend::defaultSourceNameLocked(pa_context *context)
{
    QByteArray name;
    waitFor(pa_context_get_server_info(context, collectDefaultSource, &name));
    return name;
}

QList<AudioInputDevice> PulseAudioBackend::inputDevices()
{
    const PulseContextLock connection = connectedContext();
    if (!connection)
        return {};
    const QByteArray defaultName = defaultSourceNameLocked(connection.context());
    QList<AudioInputDevice> devices;
    for (const SourceInfo &source : sourcesLocked(connection.context())) {
        if (source.isMonitor || source.format.channels < 1)
            continue;
        // The index is what deviceName() and deviceInputFormat() look up, the name what
        // setDefaultInputDevice() and createCaptureStreamFrom() take as uid.
        devices.append({source.index, source.description, QString::fromUtf8(source.name),
                        source.name == defaultName, source.isBuiltIn, source.isHardware});
    }
    return devices;
}

quint32 PulseAudioBackend::defaultInputDevice()
{
    const PulseContextLock connection = connectedContext();
    if (!connection)
        return AudioInputDevice::noDevice;
    const QByteArray defaultName = defaultSourceNameLocked(connection.context());
    std::vector<SourceInfo> sources;
    // The server is asked for this one source, monitor or not, so the answer may be a source that
    // inputDevices() leaves out.
    waitFor(pa_context_get_source_info_by_name(connection.context(), defaultName.constData(), collectSource,
                                               &sources));
    return sources.empty() ? AudioInputDevice::noDevice : sources.front().index;
}

QString PulseAudioBackend::deviceName(quint32 id)
{
    if (id == AudioInputDevice::noDevice)
        return {};
    const PulseContextLock connection = connectedContext();
    if (!connection)
        return {};
    std::vector<SourceInfo> sources;
    waitFor(pa_context_get_source_info_by_index(connection.context(), id, collectSource, &sources));
    return sources.empty() ? QString() : sources.front().description;
}

std::optional<AudioStreamFormat> PulseAudioBackend::deviceInputFormat(quint32 id)
{
    if (id == AudioInputDevice::noDevice)
        return std::nullopt;
    const PulseContextLock connection = connectedContext();
    if (!connection)
        return std::nullopt;
    std::vector<SourceInfo> sources;
    waitFor(pa_context_get_source_info_by_index(connection.context(), id, collectSource, &sources));
    if (sources.empty())
        return std::nullopt;
    return sources.front().format;
}

bool PulseAudioBackend::setDefaultInputDevice(const QString &uid, QString *error)
{
    const PulseContextLock connection = connectedContext();
    if (!connection) {
        if (error)
            *error = QStringLiteral("sound server unreachable");
        return false;
    }
    // Our own switch is not news to our listeners: remember it first, so the
    // server's change event finds the default as expected.
    const QByteArray previous = m_defaultSource;
    m_defaultSource = uid.toUtf8();
    bool success = false;
    waitFor(pa_context_set_default_source(connection.context(), m_defaultSource.constData(), collectSuccess,
                                          &success));
    if (!success) {
        // The server refused. Without putting the old name back, a later real switch to uid would
        // look already known in onServerChanged() and go unannounced.
        m_defaultSource = previous;
        if (error)
            *error = QString::fromUtf8(pa_strerror(pa_context_errno(connection.context())));
    }
    return success;
}

std::unique_ptr<AudioCaptureStream>
PulseAudioBackend::createCaptureStream(AudioCaptureStream::ConfigurationChangeHandler onConfigurationChange)
{
    return captureStreamFrom({}, std::move(onConfigurationChange));
}

std::unique_ptr<AudioCaptureStream>
PulseAudioBackend::createCaptureStreamFrom(const QString &uid,
                                           AudioCaptureStream::ConfigurationChangeHandler onConfigurationChange)
{
    // To captureStreamFrom() an empty name means the default source, so it is refused here;
    // otherwise a caller asking for a particular device would record from another one.
    if (uid.isEmpty())
        return nullptr;
    return captureStreamFrom(uid.toUtf8(), std::move(onConfigurationChange));
}

std::unique_ptr<AudioCaptureStream>
PulseAudioBackend::captureStreamFrom(const QByteArray &sourceName,
                                     AudioCaptureStream::ConfigurationChangeHandler onConfigurationChange)
{
    // Declared outside the block so that the copied source details outlive the lock: the checks
    // and the stream's construction below do not hold up the main loop.
    std::vector<SourceInfo> sources;
    {
        const PulseContextLock connection = connectedContext();
        if (!connection)
            return nullptr;
        const QByteArray name = sourceName.isEmpty() ? defaultSourceNameLocked(connection.context()) : sourceName;
        waitFor(pa_context_get_source_info_by_name(connection.context(), name.constData(), collectSource, &sources));
    }
    // A monitor source would record what the speakers play, not the user.
    if (sources.empty() || sources.front().isMonitor || !sources.front().format.isValid())
        return nullptr;
    // A stream made for the default source follows the default; one made for
    // a named source records that source, whatever the default.
    return std::make_unique<PulseCaptureStream>(*this, sources.front().format, sources.front().index, sourceName,
                                                std::move(onConfigurationChange));
}

std::unique_ptr<AudioPlayer> PulseAudioBackend::createPlayer()
{
    return std::make_unique<PulseAudioPlayer>(*this);
}

void PulseAudioBackend::notifyDevicesChanged()
{
    // Called on the main loop thread. Queuing emits the signal in this object's own thread, where
    // listeners may call inputDevices() and the like; on the loop thread those would wait for the
    // very thread they run on.
    QMetaObject::invokeMethod(this, &PulseAudioBackend::devicesChanged, Qt::QueuedConnection);
}

void PulseAudioBackend::onContextState(pa_context *, void *self)
{
    // Wakes connectLocked(), which then reads the new state itself.
    pa_threaded_mainloop_signal(static_cast<PulseAudioBackend *>(self)->mainloop(), 0);
}

void PulseAudioBackend::onSubscription(pa_context *context, pa_subscription_event_type_t event,
                                       uint32_t index, void *selfPointer)
{
    auto *self = static_cast<PulseAudioBackend *>(selfPointer);
    const int facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const int type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
        // A source "change" is a state or volume change, for example a stream
        // starting on it: it is not a device change.
        if (type == PA_SUBSCRIPTION_EVENT_NEW) {
            // The event carries only an index, so the details are asked for. A callback cannot
            // wait on its own loop; the answer goes to onAddedSource(), and dropping our reference
            // does not stop the operation.
            if (pa_operation *op = pa_context_get_source_info_by_index(context, index, onAddedSource, self))
                pa_operation_unref(op);
        } else if (type == PA_SUBSCRIPTION_EVENT_REMOVE && self->m_knownSources.erase(index) > 0) {
            // A removed source can no longer be looked up, so m_knownSources decides whether it
            // was an input. The removal of a monitor erases nothing and stays silent.
            self->notifyDevicesChanged();
        }
    } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER && type == PA_SUBSCRIPTION_EVENT_CHANGE) {
        // The event does not say what changed on the server, so the current default source is
        // fetched for onServerChanged() to compare.
        if (pa_operation *op = pa_context_get_server_info(context, onServerChanged, self))
            pa_operation_unref(op);
    }
}

void PulseAudioBackend::onAddedSource(pa_context *, const pa_source_info *info, int eol, void *selfPointer)
{
    auto *self = static_cast<PulseAudioBackend *>(selfPointer);
    if (eol != 0 || !info || !isInputSource(*info))
        return;
    // insert() reports false for a source that connectLocked() had already listed, so each one is
    // announced once.
    if (self->m_knownSources.insert(info->index).second)
        self->notifyDevicesChanged();
}

void PulseAudioBackend::onServerChanged(pa_context *, const pa_server_info *info, void *selfPointer)
{
    auto *self = static_cast<PulseAudioBackend *>(selfPointer);
    if (!info)
        return;
    const QByteArray name = info->default_source_name ? QByteArray(info->default_source_name) : QByteArray();
    // A new default output raises the same server event; equal names drop it here, along with the
    // echo of our own setDefaultInputDevice().
    if (name == self->m_defaultSource)
        return;
    self->m_defaultSource = name;
    self->notifyDevicesChanged();
}
