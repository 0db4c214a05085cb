// Files dragged onto a window from outside, heard at the window itself: the web view is told
// to take no drops, so a drop never replaces the page, and the window reports the paths.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace zelvarion::webview::win32 {

enum class FileDragStep { Hovered, Dropped, Cancelled };

class FileDropTarget final : public IDropTarget {
  public:
    using Report = std::function<void(FileDragStep, std::vector<std::string> paths)>;

    // With one reference, which the caller gives up with Release.
    static FileDropTarget* make(Report report) { return new FileDropTarget(std::move(report)); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point,
                                        DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point,
                                   DWORD* effect) override;

  private:
    explicit FileDropTarget(Report report) : report_(std::move(report)) {}
    ~FileDropTarget() = default;

    Report report_;
    bool carries_files_ = false;  // the drag over the window now
    std::atomic<ULONG> references_{1};
};

// The paths of the files a drag carries (CF_HDROP); empty when it carries none.
std::vector<std::string> dragged_paths(IDataObject* data);

}  // namespace zelvarion::webview::win32
