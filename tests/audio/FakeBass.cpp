// The recording audio library of FakeBass.h.
#include "tests/audio/FakeBass.h"

#include "platform/bass/BassDriven.h"

namespace fake_bass {

// Library calls are answered from one shared script or with fixed values, and those that act on
// the library are added to its list as text, name first, then arguments. The script is created on
// first use, so it is ready whenever a test or a library function asks for it. Queries for the
// error, the state, the position and the conversions are answered without being recorded.
Script& script() {
    static Script s;
    return s;
}

namespace {

void record(const std::string& call) {
    script().calls.push_back(call);
}

// Takes a wide unsigned type, so a DWORD with its top bit set prints as 2147483648 and not as a
// negative number.
std::string number(unsigned long long value) {
    return std::to_string(value);
}

} // namespace

} // namespace fake_bass

using fake_bass::script;

BOOL BASS_Init(int device, DWORD frequency, DWORD flags, HWND, const void* guid) {
    // The pointer is noted only as given or not, as its value could vary from run to run.
    fake_bass::record("BASS_Init " + std::to_string(device) + " " + fake_bass::number(frequency) +
                      " " + fake_bass::number(flags) + (guid == nullptr ? " no-guid" : " guid"));
    return script().initResult;
}

BOOL BASS_Free() {
    fake_bass::record("BASS_Free");
    return TRUE;
}

BOOL BASS_Start() {
    fake_bass::record("BASS_Start");
    return TRUE;
}

int BASS_ErrorGetCode() {
    return script().errorCode;
}

HSTREAM BASS_StreamCreateFile(BOOL fromMemory, const void* file, QWORD offset, QWORD length,
                              DWORD flags) {
    // Copies length bytes from file into the text, so file must point at memory of that size, not
    // at a name.
    fake_bass::record("BASS_StreamCreateFile " + fake_bass::number(fromMemory) + " " +
                      std::string(static_cast<const char*>(file), length) + " " +
                      fake_bass::number(offset) + " " + fake_bass::number(length) + " " +
                      fake_bass::number(flags));
    return script().createResult;
}

BOOL BASS_StreamFree(HSTREAM stream) {
    fake_bass::record("BASS_StreamFree " + fake_bass::number(stream));
    return TRUE;
}

BOOL BASS_ChannelPlay(DWORD channel, BOOL restart) {
    fake_bass::record("BASS_ChannelPlay " + fake_bass::number(channel) + " " +
                      fake_bass::number(restart));
    return TRUE;
}

BOOL BASS_ChannelPause(DWORD channel) {
    fake_bass::record("BASS_ChannelPause " + fake_bass::number(channel));
    return TRUE;
}

DWORD BASS_ChannelIsActive(DWORD) {
    return script().active;
}

QWORD BASS_ChannelGetPosition(DWORD, DWORD) {
    return script().position;
}

BOOL BASS_ChannelSetPosition(DWORD channel, QWORD position, DWORD mode) {
    fake_bass::record("BASS_ChannelSetPosition " + fake_bass::number(channel) + " " +
                      fake_bass::number(position) + " " + fake_bass::number(mode));
    return TRUE;
}

double BASS_ChannelBytes2Seconds(DWORD, QWORD position) {
    return position / 176400.0;
}

QWORD BASS_ChannelSeconds2Bytes(DWORD, double seconds) {
    // Cuts to a whole frame before scaling to bytes: 20.625 s is frame 909562.5, giving 909562 * 4
    // = 3638248.
    return static_cast<QWORD>(seconds * 44100) * 4;
}

DWORD BASS_ChannelGetData(DWORD channel, void* buffer, DWORD length) {
    fake_bass::record("BASS_ChannelGetData " + fake_bass::number(channel) + " " +
                      fake_bass::number(length));
    float* bins = static_cast<float*>(buffer);
    // Fills 256 floats whatever length asks for, so the buffer must hold that many; the value
    // returned is their size in bytes.
    for (int k = 0; k < 256; ++k) {
        bins[k] = static_cast<float>(k) / 256.0f;
    }
    return 256 * sizeof(float);
}

// The shared fixture chooses the driven output; the recording library has only one kind.
void platform::bass::useDrivenOutput(bool) {}
