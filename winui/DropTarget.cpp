/*
 * Takes files dropped with OLE and hands their paths on as UTF-8. DragEnter asks whether the data
 * holds files and keeps the answer in FHasFiles; DragOver joins it to a fresh FTaking(), so the
 * answer can change in mid-drag. Drop checks again by fetching the data, copies the paths out and
 * calls FDropped last. PathsOf needs no object, so drops that come by WM_DROPFILES can use it too.
 */
#include "winui/DropTarget.h"

#include "os/WideText.h"

#include <shellapi.h>

namespace kestrale::winui {

namespace {

FORMATETC FilesFormat() { return {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

} // namespace

TDropTarget::TDropTarget(std::function<bool()> taking, std::function<void(const std::vector<std::string>&)> dropped)
    : FTaking(std::move(taking)), FDropped(std::move(dropped))
{
}

HRESULT STDMETHODCALLTYPE TDropTarget::QueryInterface(REFIID id, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDropTarget)) {
        *object = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE TDropTarget::AddRef() { return ++FReferences; }

// The window owns the object: the count only tells OLE's holds apart.
ULONG STDMETHODCALLTYPE TDropTarget::Release() { return FReferences > 1 ? --FReferences : 1; }

HRESULT STDMETHODCALLTYPE TDropTarget::DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect)
{
    FORMATETC format = FilesFormat();
    FHasFiles = data != nullptr && data->QueryGetData(&format) == S_OK;
    *effect = FHasFiles && FTaking() ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TDropTarget::DragOver(DWORD, POINTL, DWORD* effect)
{
    *effect = FHasFiles && FTaking() ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TDropTarget::DragLeave()
{
    FHasFiles = false;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TDropTarget::Drop(IDataObject* data, DWORD, POINTL, DWORD* effect)
{
    *effect = DROPEFFECT_NONE;
    FORMATETC format = FilesFormat();
    STGMEDIUM medium{};
    // A refusal still returns S_OK: the effect, NONE until the paths are read, is what tells the
    // source.
    if (data == nullptr || !FTaking() || FAILED(data->GetData(&format, &medium)))
        return S_OK;
    std::vector<std::string> paths;
    if (auto* drop = static_cast<HDROP>(::GlobalLock(medium.hGlobal)); drop != nullptr) {
        paths = PathsOf(drop);
        ::GlobalUnlock(medium.hGlobal);
    }
    ::ReleaseStgMedium(&medium);
    // Copied, never moved: the source's files stay where they are.
    *effect = DROPEFFECT_COPY;
    // Called once the medium is released, so nothing of the source's data is held however long the
    // callback takes.
    FDropped(paths);
    return S_OK;
}

std::vector<std::string> TDropTarget::PathsOf(HDROP drop)
{
    std::vector<std::string> paths;
    const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // The length comes without the NUL: a path of 10 characters gets room for 11 and is then
        // cut back to the 10 copied.
        std::wstring path(::DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        path.resize(::DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
        paths.push_back(Utf8FromWide(path));
    }
    return paths;
}

} // namespace kestrale::winui
