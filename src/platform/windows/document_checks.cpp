/*
 * Holds a document to the size and markup limits of MarkupLimits in the three forms the component
 * meets it: a local file read in 64 KiB blocks, a text held in memory, and a parsed document that
 * the component writes out through SAVE into a ScanningStream. Each path first gives MarkupLimits
 * a size through CountDocumentType, feeds it the bytes with See until one call returns false, and
 * asks Conclude at the end; a refusal carries MarkupLimits' own sentence. Size against
 * kMaxFeedBytes is judged before the markup. FileFailureReason separately picks a reason for a
 * file that did not load.
 */
#include "platform/windows/document_checks.h"

#include <objbase.h>

#include <cstdint>
#include <utility>

#include "platform/feed_limits.h"
#include "platform/markup_limits.h"
#include "platform/windows/dispatch.h"

namespace vardel::platform::windows_layer {
namespace {

// The sentence is taken from limits that have already said no.
DocumentCheck Refused(const MarkupLimits& limits) {
    return DocumentCheck{DocumentCheck::Verdict::Refused, limits.Refusal()};
}

// A sequential stream that the component SAVEs into: it keeps nothing, counts
// the bytes and scans them, and refuses the next write once a limit is passed,
// which ends the save.
class ScanningStream final : public IStream {
public:
    // The final size is unknown before the save, so the document type is counted against the
    // largest size a feed may have.
    ScanningStream() { limits_.CountDocumentType(kMaxFeedBytes); }

    // A stop by size is reported before any markup refusal; otherwise Conclude judges the whole,
    // given the count of all bytes written.
    DocumentCheck Check() {
        if (tooLarge_) return DocumentCheck{DocumentCheck::Verdict::TooLarge, {}};
        if (!limits_.Conclude(bytes_)) return Refused(limits_);
        return {};
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IStream || iid == IID_ISequentialStream) {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The count starts at 1 for the creator, and the component's own AddRef keeps the object alive
    // for as long as it holds it.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references_);
        // The destructor is private, so only the last Release can delete the object.
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // Bytes are counted before they are scanned, so a block that takes the total past
    // kMaxFeedBytes is never scanned. After a stop, every write fails with STG_E_MEDIUMFULL and
    // reports nothing written.
    HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG size, ULONG* written) override {
        if (written) *written = 0;
        if (stopped_) return STG_E_MEDIUMFULL;
        bytes_ += size;
        if (bytes_ > kMaxFeedBytes) {
            tooLarge_ = stopped_ = true;
        } else if (!limits_.See(std::string_view(static_cast<const char*>(data), size))) {
            stopped_ = true;
        }
        if (stopped_) return STG_E_MEDIUMFULL;
        if (written) *written = size;
        return S_OK;
    }

    // A sequential stream: nothing else is offered.
    HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    // There is nothing to flush, so Commit simply succeeds.
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

private:
    ~ScanningStream() = default;

    LONG references_ = 1;
    MarkupLimits limits_;
    // This counts every byte offered, including the block that passed the limit.
    std::uint64_t bytes_ = 0;
    bool tooLarge_ = false;
    bool stopped_ = false;
};

}  // namespace

// The sharing flags let the check read a file that others hold open for writing or deleting; a
// file that cannot be opened is left to LOAD to report.
DocumentCheck CheckFile(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    DocumentCheck check;
    LARGE_INTEGER size{};
    // Only a disk file has a size to trust, so a pipe or a device passes as within, unscanned.
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
        CloseHandle(file);
        return check;
    }
    if (static_cast<std::uint64_t>(size.QuadPart) > kMaxFeedBytes) {
        CloseHandle(file);
        return DocumentCheck{DocumentCheck::Verdict::TooLarge, {}};
    }
    MarkupLimits limits;
    limits.CountDocumentType(static_cast<std::uint64_t>(size.QuadPart));
    std::string buffer(64 * 1024, '\0');
    std::uint64_t bytes = 0;
    DWORD read = 0;
    bool within = true;
    // The loop ends on a refusal, on a failed read or at end of file (read is 0); after a failed
    // read, only what came is judged.
    while (within && ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) && read > 0) {
        bytes += read;
        within = limits.See(std::string_view(buffer.data(), read));
    }
    CloseHandle(file);
    // The short-circuit skips Conclude once See has refused.
    if (!within || !limits.Conclude(bytes)) check = Refused(limits);
    return check;
}

DocumentCheck CheckText(std::string_view text) {
    MarkupLimits limits(true);
    // The whole text is at hand, so its real size is counted and a single See covers all of it.
    limits.CountDocumentType(text.size());
    if (!limits.See(text) || !limits.Conclude(text.size())) return Refused(limits);
    return {};
}

DocumentCheck CheckParsedDocument(IDispatch* document) {
    // The stream starts with one reference here; the argument VARIANT adds its own for the call,
    // and the Release below deletes the stream unless the component still holds one.
    auto* stream = new ScanningStream;
    // The call's outcome is not looked at: a failed save leaves Check with whatever the stream
    // saw, and a component that never wrote gives Within.
    Call(document, L"SAVE", {Arg(static_cast<IUnknown*>(stream))});
    const DocumentCheck check = stream->Check();
    stream->Release();
    return check;
}

// Access denied and a directory both read as unreadable, any other failure to get attributes reads
// as missing, and a file that exists is taken as one that did not parse.
std::string FileFailureReason(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_ACCESS_DENIED ? kAccessDeniedReason : kObjectNotFoundReason;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return kAccessDeniedReason;
    return kNotParsedReason;
}

}  // namespace vardel::platform::windows_layer
