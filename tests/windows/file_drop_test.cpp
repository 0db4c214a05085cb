// Files dragged onto a window: what the window's drop target reports for a drag that carries
// files and for one that carries none, through the system's own drop structure.
#include <windows.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/win32_file_drop.h"

namespace zelvarion::webview::win32 {
namespace {

// A drag's data: files as the shell hands them over (CF_HDROP), or nothing of that kind.
class DraggedData final : public IDataObject {
  public:
    explicit DraggedData(std::vector<std::wstring> files) : files_(std::move(files)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** object) override {
        if (IsEqualIID(asked, IID_IDataObject) || IsEqualIID(asked, IID_IUnknown)) {
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }  // lives on the test's stack

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (files_.empty() || format->cfFormat != CF_HDROP) return DV_E_FORMATETC;
        std::wstring names;
        for (const auto& file : files_) names += file + L'\0';
        names += L'\0';
        const std::size_t size = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
        HGLOBAL global = ::GlobalAlloc(GHND, size);
        auto* drop = static_cast<DROPFILES*>(::GlobalLock(global));
        drop->pFiles = sizeof(DROPFILES);
        drop->fWide = TRUE;
        std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names.data(),
                    names.size() * sizeof(wchar_t));
        ::GlobalUnlock(global);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = global;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

  private:
    std::vector<std::wstring> files_;
};

struct Heard {
    FileDragStep step;
    std::vector<std::string> paths;
    bool operator==(const Heard&) const = default;
};

TEST(FileDropTarget, ReportsDragsThatCarryFilesAndNothingElse) {
    std::vector<Heard> heard;
    FileDropTarget* target =
        FileDropTarget::make([&heard](FileDragStep step, std::vector<std::string> paths) {
            heard.push_back({step, std::move(paths)});
        });
    DraggedData files({L"C:\\Läufe\\Zeiten.csv", L"C:\\Ziel 1\\名前.txt"});
    DraggedData text({});
    const std::vector<std::string> paths = {"C:\\Läufe\\Zeiten.csv", "C:\\Ziel 1\\名前.txt"};
    DWORD effect = DROPEFFECT_COPY;

    // Files over the window, then away again.
    EXPECT_EQ(target->DragEnter(&files, 0, {}, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    target->DragOver(0, {}, &effect);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    target->DragLeave();
    // Something else than files: taken as nothing at all.
    effect = DROPEFFECT_COPY;
    target->DragEnter(&text, 0, {}, &effect);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    target->DragOver(0, {}, &effect);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    target->DragLeave();
    // Files dropped.
    target->DragEnter(&files, 0, {}, &effect);
    target->Drop(&files, 0, {}, &effect);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));

    const std::vector<Heard> expected = {{FileDragStep::Hovered, paths},
                                         {FileDragStep::Cancelled, {}},
                                         {FileDragStep::Hovered, paths},
                                         {FileDragStep::Dropped, paths}};
    EXPECT_EQ(heard, expected);
    target->Release();
}

}  // namespace
}  // namespace zelvarion::webview::win32
