// The program's own COM objects: one IUnknown for all of them, and the WebView2 completion and
// event handlers as one template, with Invoke forwarding to a callable. The interfaces
// themselves come from the SDK's header.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

namespace zelvarion::webview::win32 {

// IUnknown of a COM object of the program's own that offers one interface: QueryInterface
// answering that interface's IID, and a reference count that deletes the object with its last
// reference. A new object holds one reference, which its maker gives up or hands on.
template <typename Interface>
class ComObject : public Interface {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(asked, iid_) || IsEqualIID(asked, IID_IUnknown)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

  protected:
    explicit ComObject(const IID& iid) : iid_(iid) {}
    virtual ~ComObject() = default;

  private:
    const IID iid_;
    std::atomic<ULONG> references_{1};
};

template <typename Interface, typename... Arguments>
class ComHandler final : public ComObject<Interface> {
  public:
    using Call = std::function<HRESULT(Arguments...)>;

    // A new handler with one reference, which the caller gives up with Release (or hands on).
    static ComHandler* make(const IID& iid, Call call) {
        return new ComHandler(iid, std::move(call));
    }

    HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override {
        return call_ ? call_(arguments...) : S_OK;
    }

  private:
    ComHandler(const IID& iid, Call call) : ComObject<Interface>(iid), call_(std::move(call)) {}
    ~ComHandler() override = default;

    Call call_;
};

// Holds one reference to a COM object and gives it back when it goes.
template <typename Interface>
class ComReference {
  public:
    ComReference() = default;
    // Takes over a reference the caller holds.
    explicit ComReference(Interface* object) : object_(object) {}
    ComReference(const ComReference& other) : object_(other.object_) {
        if (object_ != nullptr) object_->AddRef();
    }
    ComReference& operator=(ComReference other) {
        std::swap(object_, other.object_);
        return *this;
    }
    ~ComReference() {
        if (object_ != nullptr) object_->Release();
    }
    // Adds a reference of its own.
    static ComReference shared(Interface* object) {
        if (object != nullptr) object->AddRef();
        return ComReference(object);
    }
    Interface* get() const { return object_; }
    Interface* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    Interface* object_ = nullptr;
};

}  // namespace zelvarion::webview::win32
