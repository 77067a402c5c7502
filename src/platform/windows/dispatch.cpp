/*
 * Carries out late-bound automation calls. GetIDsOfNames turns a member name into a DISPID,
 * ArgumentBlock packs the Arg values into VARIANTs in reverse order, and Invoke runs the member
 * and writes its result into the owned Variant of a CallResult. Call reads a method or property,
 * and Put sets a property through the named DISPID_PROPERTYPUT argument; both free whatever
 * exception texts the member filled in. The CallResult readers treat a failure, VT_NULL and
 * VT_EMPTY alike, and otherwise convert through VariantChangeType into a temporary Variant that
 * clears itself. EnsureComOnThisThread sets COM up once per thread before CreateByProgId makes an
 * in-process component.
 */
#include "platform/windows/dispatch.h"

#include <cstring>

#include <objbase.h>

#include <utility>
#include <vector>

namespace vardel::platform::windows_layer {
namespace {

// VARIANTs handed to Invoke, cleared afterwards.
class ArgumentBlock {
public:
    // DISPPARAMS wants the arguments right to left.
    explicit ArgumentBlock(std::initializer_list<Arg> args) : values_(args.size()) {
        // slot starts one past the last VARIANT and is decremented before use, so the first
        // argument lands at the highest index: with three arguments, the first fills values_[2],
        // the second values_[1] and the last values_[0].
        std::size_t slot = args.size();
        for (const Arg& arg : args) {
            // VariantInit gives Fill the empty VARIANT it expects and makes every slot safe for
            // the destructor's VariantClear.
            VariantInit(&values_[--slot]);
            arg.Fill(values_[slot]);
        }
    }
    // Clearing frees each BSTR and SAFEARRAY that Fill allocated and gives back each object
    // reference it added, once Invoke has returned.
    ~ArgumentBlock() {
        for (VARIANT& v : values_) VariantClear(&v);
    }
    // A copy would clear the same BSTRs and references a second time, so copying is ruled out.
    ArgumentBlock(const ArgumentBlock&) = delete;
    ArgumentBlock& operator=(const ArgumentBlock&) = delete;

    // An empty argument list gives a null rgvarg, which pairs with a count of 0 in DISPPARAMS.
    VARIANT* Data() { return values_.empty() ? nullptr : values_.data(); }
    UINT Count() const { return static_cast<UINT>(values_.size()); }

private:
    std::vector<VARIANT> values_;
};

// The texts a failing member fills in belong to the caller (a deferred fill-in
// has not filled them yet and is not asked to).
void ReleaseExceptionInfo(EXCEPINFO& info) {
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    // Zeroing the structure leaves no freed pointer behind in it.
    info = EXCEPINFO{};
}

// The DISPID holds only for this object, so each Call and Put looks the name up again.
HRESULT MemberId(IDispatch* object, const wchar_t* member, DISPID& id) {
    LPOLESTR name = const_cast<LPOLESTR>(member);
    return object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
}

// A copy of the result converted to the wanted type; false when it cannot be.
bool ConvertedCopy(const Variant& value, VARTYPE type, Variant& converted) {
    // The source is only read; the API merely lacks the const.
    return SUCCEEDED(VariantChangeType(converted.Out(), const_cast<VARIANT*>(&value.Get()), 0, type));
}

// Call clears the value of a failed call, so a failed status, a null result and an empty result
// all read as nothing.
bool IsNothing(const CallResult& r) {
    return !r.Succeeded() || r.value.Type() == VT_NULL || r.value.Type() == VT_EMPTY;
}

}  // namespace

// The deleter calls Release once, when the last shared copy goes; the caller must not also release
// the reference it handed over.
DispatchRef AdoptDispatch(IDispatch* object) {
    if (!object) return nullptr;
    return DispatchRef(object, [](IDispatch* o) { o->Release(); });
}

// The flag is per thread because COM apartments belong to threads, and it is set only on an
// outcome that needs no retry.
void EnsureComOnThisThread() {
    thread_local bool ready = false;
    if (ready) return;
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_OK and S_FALSE: the apartment is ours to use. RPC_E_CHANGED_MODE: the
    // thread is already in the multithreaded apartment, where the components
    // work as well. Any other failure is tried again on the next call.
    ready = SUCCEEDED(hr) || hr == RPC_E_CHANGED_MODE;
}

DispatchRef CreateByProgId(const wchar_t* progId) {
    EnsureComOnThisThread();
    return CreateInThisApartment(progId);
}

// The ProgID is turned into a CLSID, then an in-process server is asked directly for IDispatch; a
// failure at either step gives null. CoCreateInstance hands back one reference, which
// AdoptDispatch takes over.
DispatchRef CreateInThisApartment(const wchar_t* progId) {
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(progId, &clsid))) return nullptr;
    IDispatch* object = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(&object))))
        return nullptr;
    return AdoptDispatch(object);
}

void Arg::Fill(VARIANT& target) const {
    switch (kind_) {
        case Kind::Text:
            V_VT(&target) = VT_BSTR;
            // The BSTR is sized by the view's length, so the text need not be null-terminated and
            // embedded nulls survive.
            V_BSTR(&target) = SysAllocStringLen(text_.data(), static_cast<UINT>(text_.size()));
            break;
        case Kind::Object:
            V_VT(&target) = VT_UNKNOWN;
            // The VARIANT gets a reference of its own, given back by VariantClear in
            // ArgumentBlock's destructor; the Arg's pointer stays with whoever made the Arg.
            V_UNKNOWN(&target) = object_;
            if (object_) object_->AddRef();
            break;
        case Kind::Number:
            V_VT(&target) = VT_R8;
            V_R8(&target) = number_;
            break;
        case Kind::Bytes: {
            // The array is zero-based and one-dimensional with exactly bytes_.size() elements; an
            // empty view gives a zero-length array and no copy.
            SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes_.size()));
            void* data = nullptr;
            if (array && SUCCEEDED(SafeArrayAccessData(array, &data))) {
                if (!bytes_.empty()) std::memcpy(data, bytes_.data(), bytes_.size());
                SafeArrayUnaccessData(array);
            }
            V_VT(&target) = VT_ARRAY | VT_UI1;
            V_ARRAY(&target) = array;
            break;
        }
    }
}

// The source is reset to VT_EMPTY so that its destructor does not clear what is now owned here.
Variant::Variant(Variant&& other) noexcept : value_(other.value_) { VariantInit(&other.value_); }

// Whatever this one held is cleared before the other's VARIANT is taken over; the self check keeps
// a self-move from clearing the very value it would then copy.
Variant& Variant::operator=(Variant&& other) noexcept {
    if (this != &other) {
        VariantClear(&value_);
        value_ = other.value_;
        VariantInit(&other.value_);
    }
    return *this;
}

// Both VT_DISPATCH and VT_UNKNOWN results are asked for IDispatch through QueryInterface. That
// reference is a new one owned by the DispatchRef, while the result keeps its own in value.
DispatchRef CallResult::AsObject() const {
    if (IsNothing(*this)) return nullptr;
    if (value.Type() != VT_DISPATCH && value.Type() != VT_UNKNOWN) return nullptr;
    IUnknown* unknown = value.Type() == VT_DISPATCH ? V_DISPATCH(&value.Get()) : V_UNKNOWN(&value.Get());
    if (!unknown) return nullptr;
    IDispatch* object = nullptr;
    if (FAILED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&object)))) return nullptr;
    return AdoptDispatch(object);
}

std::wstring CallResult::AsText() const {
    if (IsNothing(*this)) return {};
    // A BSTR result is copied straight, by its stored length, so embedded nulls are kept; any
    // other type is converted to VT_BSTR, so that for example a VT_I4 of 42 gives L"42".
    if (value.Type() == VT_BSTR) {
        const BSTR text = V_BSTR(&value.Get());
        return text ? std::wstring(text, SysStringLen(text)) : std::wstring();
    }
    Variant converted;
    if (!ConvertedCopy(value, VT_BSTR, converted) || !V_BSTR(&converted.Get())) return {};
    return std::wstring(V_BSTR(&converted.Get()), SysStringLen(V_BSTR(&converted.Get())));
}

std::size_t CallResult::TextLength() const {
    if (IsNothing(*this) || value.Type() != VT_BSTR) return 0;
    return SysStringLen(V_BSTR(&value.Get()));
}

// VariantChangeType decides the conversion: the text "12" gives 12, while a text that is no
// number, or a value outside 32 bits, fails and gives 0.
std::int32_t CallResult::AsInteger() const {
    if (IsNothing(*this)) return 0;
    Variant converted;
    if (!ConvertedCopy(value, VT_I4, converted)) return 0;
    return V_I4(&converted.Get());
}

bool CallResult::AsBool() const {
    if (IsNothing(*this)) return false;
    Variant converted;
    if (!ConvertedCopy(value, VT_BOOL, converted)) return false;
    // VARIANT_TRUE is -1, so any value other than VARIANT_FALSE counts as true.
    return V_BOOL(&converted.Get()) != VARIANT_FALSE;
}

CallResult Call(IDispatch* object, const wchar_t* member, std::initializer_list<Arg> args) {
    CallResult result;
    if (!object) {
        result.status = E_POINTER;
        return result;
    }
    DISPID id = DISPID_UNKNOWN;
    result.status = MemberId(object, member, id);
    if (FAILED(result.status)) return result;

    ArgumentBlock arguments(args);
    // There are no named arguments, only positional ones, in the reversed order that ArgumentBlock
    // made.
    DISPPARAMS params{arguments.Data(), nullptr, arguments.Count(), 0};
    EXCEPINFO info{};
    UINT badArgument = 0;
    // A late-bound call with a result: the member may be a method or a property.
    result.status = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT,
                                   DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params,
                                   result.value.Out(), &info, &badArgument);
    // The exception texts are freed whether or not Invoke failed, and nothing of them is passed
    // on.
    ReleaseExceptionInfo(info);
    // Out clears the VARIANT, so anything Invoke left in it on failure is dropped and the readers
    // see VT_EMPTY.
    if (FAILED(result.status)) result.value.Out();  // a failed call yields nothing
    return result;
}

HRESULT Put(IDispatch* object, const wchar_t* member, const Arg& value) {
    if (!object) return E_POINTER;
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = MemberId(object, member, id);
    if (FAILED(hr)) return hr;

    ArgumentBlock arguments({value});
    // A property put must name its single argument DISPID_PROPERTYPUT, so there is one named
    // argument among one.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{arguments.Data(), &named, 1, 1};
    EXCEPINFO info{};
    UINT badArgument = 0;
    // No result VARIANT is passed, since a put returns none.
    hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr,
                        &info, &badArgument);
    ReleaseExceptionInfo(info);
    return hr;
}

}  // namespace vardel::platform::windows_layer
