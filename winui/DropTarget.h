#pragma once

// Files dragged onto a window with OLE drag and drop, as Explorer drags
// them: the window registers one of these beside DragAcceptFiles, which only
// older programs' drops reach.

#include <windows.h>

#include <oleidl.h>

#include <functional>
#include <string>
#include <vector>

namespace kestrale::winui {

class TDropTarget final : public IDropTarget {
public:
    // taking says whether files may be dropped now; dropped gets their paths
    // (UTF-8).
    TDropTarget(std::function<bool()> taking, std::function<void(const std::vector<std::string>&)> dropped);
    TDropTarget(const TDropTarget&) = delete;
    TDropTarget& operator=(const TDropTarget&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL at, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL at, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL at, DWORD* effect) override;

    // The paths in a drop of files (HDROP).
    static std::vector<std::string> PathsOf(HDROP drop);

private:
    std::function<bool()> FTaking;
    std::function<void(const std::vector<std::string>&)> FDropped;
    ULONG FReferences = 1; // the window's; it revokes and releases it
    bool FHasFiles = false;
};

} // namespace kestrale::winui
