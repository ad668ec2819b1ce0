/*
 * Holds the link defaults and the recording switch: StartRecording arms both flags, and
 * RecordReceived, called from a Receive, uses up skipNext before it begins to write.
 */
#include "net/Link.h"

bool CLink::Send(CMemoryStream& /*packet*/) {
    return true;
}

bool CLink::Receive(CMemoryStream& target) {
    RecordReceived(target);
    // Recording can move the position, so the caller gets the packet rewound.
    target.Seek(0);
    return true;
}

void CLink::StartRecording(std::string_view path) {
    recordingFile.direction = 0;
    recordingFile.Open(path, CFileBackedStream::EOpenMode::CreateWrite);
    skipNext = 1;
    recording = 1;
}

void CLink::StopRecording() {
    recordingFile.Close();
    recording = 0;
}

void CLink::RecordReceived(CStream& packet) {
    if (recording == 0)
        return;
    if (skipNext != 0) {
        skipNext = 0;
        return;
    }
    recordingFile.WriteBlob(packet);
}

void CLink::CopyRecordingFlags(const CLink& other) {
    recording = other.recording;
    skipNext = other.skipNext;
}

void CLink::ResetRecording() {
    recordingFile.Close();
    // Close leaves `good` as it was, possibly 0 from a failed open.
    recordingFile.good = 1;
    recording = 0;
    skipNext = 0;
}
