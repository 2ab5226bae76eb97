// SPDX-License-Identifier: GPL-3.0-or-later
// The photograph decoded by the Windows Imaging Component: the frame turned as its EXIF orientation says, made
// premultiplied BGRA, cut to the sheet's proportions and scaled (Fant's filter, a smooth downscale). The
// factory comes from COM (CoCreateInstance), so the programs import ole32 only, which every Windows has.
#include "print/CardPhoto.h"

#include "print/PageLayout.h"

#include <cstdio>
#include <vector>
#include <windows.h>
#include <wincodec.h>

namespace qm {

namespace {

// An interface pointer released at the end of its scope.
template <typename T> class Com {
public:
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p_) p_->Release();
    }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    T** out() { return &p_; }

private:
    T* p_ = nullptr;
};

// COM on this thread for the conversion's time. S_FALSE (already initialised here) is counted and must be
// balanced; RPC_E_CHANGED_MODE (a single-threaded apartment already, a window's thread) is usable as it is and
// is not this object's to end.
class ComScope {
public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
    HRESULT result() const { return result_; }

private:
    HRESULT result_;
};

Status failed(const char* what, HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return Status::failure(Fault::Invalid, std::string(what) + " (error " + code + ")");
}

// How the frame must be turned to stand as it was taken: EXIF's orientation tag, where the decoder gives it.
WICBitmapTransformOptions orientationOf(IWICBitmapFrameDecode* frame) {
    Com<IWICMetadataQueryReader> query;
    if (FAILED(frame->GetMetadataQueryReader(query.out()))) return WICBitmapTransformRotate0;
    PROPVARIANT value;
    PropVariantInit(&value);
    unsigned orientation = 1;
    if (SUCCEEDED(query->GetMetadataByName(L"/app1/ifd/{ushort=274}", &value)) && value.vt == VT_UI2)
        orientation = value.uiVal;
    PropVariantClear(&value);
    const int flip = WICBitmapTransformFlipHorizontal;
    switch (orientation) {
    case 2:
        return WICBitmapTransformFlipHorizontal;
    case 3:
        return WICBitmapTransformRotate180;
    case 4:
        return WICBitmapTransformFlipVertical;
    case 5:
        return static_cast<WICBitmapTransformOptions>(WICBitmapTransformRotate90 | flip);
    case 6:
        return WICBitmapTransformRotate90;
    case 7:
        return static_cast<WICBitmapTransformOptions>(WICBitmapTransformRotate270 | flip);
    case 8:
        return WICBitmapTransformRotate270;
    default:
        return WICBitmapTransformRotate0;
    }
}

} // namespace

Expected<std::string> sheetPhotoFileOf(std::string_view encoded) {
    if (Status bytesOk = checkPhotoBytes(encoded); !bytesOk.ok()) return bytesOk;
    const ComScope com;
    if (!com.usable()) return failed("COM could not be started to read the photograph", com.result());
    Com<IWICImagingFactory> factory;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  reinterpret_cast<void**>(factory.out()));
    if (FAILED(hr)) return failed("the Windows Imaging Component is not available to read the photograph", hr);
    Com<IWICStream> stream;
    hr = factory->CreateStream(stream.out());
    // The stream reads the caller's bytes where they are (kMaxCardPhotoBytes fits a DWORD).
    if (SUCCEEDED(hr))
        hr = stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(encoded.data())),
                                          static_cast<DWORD>(encoded.size()));
    if (FAILED(hr)) return failed("the photograph's bytes could not be read", hr);
    Com<IWICBitmapDecoder> decoder;
    hr = factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.out());
    if (FAILED(hr)) return failed("the photograph is in no picture format this program reads", hr);
    Com<IWICBitmapFrameDecode> frame;
    hr = decoder->GetFrame(0, frame.out());
    if (FAILED(hr)) return failed("the photograph holds no picture", hr);
    // The size from the header; WIC decodes pixels only when they are copied.
    UINT width = 0, height = 0;
    hr = frame->GetSize(&width, &height);
    if (FAILED(hr)) return failed("the photograph's size could not be read", hr);
    if (Status sizeOk = checkPhotoSize(width, height); !sizeOk.ok()) return sizeOk;

    IWICBitmapSource* source = frame.get();
    Com<IWICBitmapFlipRotator> turned;
    if (const WICBitmapTransformOptions turn = orientationOf(frame.get()); turn != WICBitmapTransformRotate0) {
        if (SUCCEEDED(factory->CreateBitmapFlipRotator(turned.out())) &&
            SUCCEEDED(turned->Initialize(frame.get(), turn)) && SUCCEEDED(turned->GetSize(&width, &height)))
            source = turned.get();
        else
            frame->GetSize(&width, &height); // shown as stored rather than not at all
    }
    // Premultiplied before the scaler: a palette's or an alpha's picture is scaled as the colours it shows.
    Com<IWICFormatConverter> converter;
    hr = factory->CreateFormatConverter(converter.out());
    if (SUCCEEDED(hr))
        hr = converter->Initialize(source, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom);
    const PhotoCrop crop = sheetPhotoCrop(static_cast<int>(width), static_cast<int>(height));
    const WICRect rect{crop.x, crop.y, crop.width, crop.height};
    Com<IWICBitmapClipper> clipper;
    if (SUCCEEDED(hr)) hr = factory->CreateBitmapClipper(clipper.out());
    if (SUCCEEDED(hr)) hr = clipper->Initialize(converter.get(), &rect);
    Com<IWICBitmapScaler> scaler;
    if (SUCCEEDED(hr)) hr = factory->CreateBitmapScaler(scaler.out());
    if (SUCCEEDED(hr))
        hr = scaler->Initialize(clipper.get(), kPrintPhotoWidth, kPrintPhotoHeight, WICBitmapInterpolationModeFant);
    if (FAILED(hr)) return failed("the photograph could not be prepared for the sheet", hr);
    constexpr UINT kStride = kPrintPhotoWidth * 4;
    std::vector<BYTE> pixels(static_cast<std::size_t>(kStride) * kPrintPhotoHeight);
    hr = scaler->CopyPixels(nullptr, kStride, static_cast<UINT>(pixels.size()), pixels.data());
    if (FAILED(hr)) return failed("the photograph could not be decoded", hr);
    return bmpFileOf(pixels.data(), kPrintPhotoWidth, kPrintPhotoHeight, kStride);
}

} // namespace qm
