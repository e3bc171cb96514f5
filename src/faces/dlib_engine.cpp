/*
 * Finds faces in RGB pictures with dlib's frontal detector and turns a face into an embedding of
 * 129 numbers. For an embedding, the face is aligned by its landmarks into a square chip, run
 * through a residual network computed here with OpenCV matrix products, and its 128 outputs are
 * mapped onto a unit sphere. The network's weights are checked against a fixed layout while
 * loading, so the layers can index them without further checks. Weights and landmark model are
 * each read once, on first use, and a failed read is remembered; failures reach the caller as
 * FaceEngineError.
 */
#include "faces/dlib_engine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/image_transforms.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "faces/face_math.h"
#include "platform/app_paths.h"
#include "platform/json_fields.h"
#include "platform/store_io.h"

namespace orvel::faces {

namespace dlibengine {

namespace {

using RgbImage = dlib::matrix<dlib::rgb_pixel>;

// stat follows symbolic links, so a link to a regular file counts, while a folder or an
// unreachable path does not.
bool isFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// dlib matrices take rows before columns, hence height first and (y, x). The source is packed
// without row padding: at width 10, pixel x 2, y 1 starts at byte (1 × 10 + 2) × 3 = 36.
RgbImage toDlib(const FaceImage& image) {
    RgbImage out(image.height, image.width);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = &image.rgb[(size_t(y) * image.width + x) * 3];
            out(y, x) = dlib::rgb_pixel(p[0], p[1], p[2]);
        }
    return out;
}

// ---- the descriptor network: plain float32 layers over HWC tensors ------------

struct Tensor {
    // Values lie row by row with a pixel's channels side by side; conv() relies on this to copy
    // all channels of a pixel at once.
    int h = 0, w = 0, c = 0;
    std::vector<float> data;
    float& at(int y, int x, int ch) { return data[(size_t(y) * w + x) * c + ch]; }
    float at(int y, int x, int ch) const { return data[(size_t(y) * w + x) * c + ch]; }
};

Tensor zeros(int h, int w, int c) {
    return Tensor{h, w, c, std::vector<float>(size_t(h) * w * c, 0.0f)};
}

void relu(Tensor& t) {
    for (float& v : t.data) v = std::max(v, 0.0f);
}

} // namespace

// Runs single layers by name over the loaded weights. It keeps references to the two maps, so it
// must not outlive the DescriptorNet that owns them; describe() creates one on its stack for each
// call. Names are looked up with at(), which throws for a tensor that was not loaded.
class NetRunner {
public:
    explicit NetRunner(const DescriptorNet& net, const std::map<std::string, std::vector<float>>& tensors,
                       const std::map<std::string, std::vector<int>>& shapes)
        : tensors_(tensors), shapes_(shapes) {
        (void)net;
    }

    const std::vector<float>& tensor(const std::string& name) const { return tensors_.at(name); }

    // Convolution (stride 1 "same" or "valid" with the given stride), bias, scale, and ReLU when asked.
    Tensor conv(const Tensor& x, const std::string& prefix, int stride, bool same, bool withRelu) const {
        // The filter shape is height, width, input channels, output channels; the filters are
        // square, so only the first side is read.
        const auto& shape = shapes_.at(prefix + "/conv/filters");
        const int k = shape[0], in = shape[2], out = shape[3];
        // For odd k this padding keeps the size: k = 3 pads by 1.
        const int pad = same ? (k - 1) / 2 : 0;
        // Without padding only whole windows count: a side of 150 with k = 7 and stride 2 gives
        // 143 / 2 + 1 = 72 in whole numbers.
        const int oh = same ? x.h : (x.h - k) / stride + 1;
        const int ow = same ? x.w : (x.w - k) / stride + 1;
        // Each output position gets one row holding its whole input window, so the convolution
        // becomes a single matrix product. The zero fill is the padding: window cells outside the
        // picture are skipped below and stay zero.
        cv::Mat cols(oh * ow, k * k * in, CV_32F, cv::Scalar(0));
        for (int oy = 0; oy < oh; ++oy)
            for (int ox = 0; ox < ow; ++ox) {
                float* row = cols.ptr<float>(oy * ow + ox);
                for (int ky = 0; ky < k; ++ky) {
                    const int iy = oy * stride + ky - pad;
                    if (iy < 0 || iy >= x.h) continue;
                    for (int kx = 0; kx < k; ++kx) {
                        const int ix = ox * stride + kx - pad;
                        if (ix < 0 || ix >= x.w) continue;
                        // The order within a row (window row, window column, channel) must match
                        // the first three dimensions of the filters, or the product pairs inputs
                        // with the wrong weights.
                        std::memcpy(row + (ky * k + kx) * in, &x.data[(size_t(iy) * x.w + ix) * in],
                                    sizeof(float) * in);
                    }
                }
            }
        // Wraps the stored weights without copying them. The cast is there because cv::Mat takes a
        // mutable pointer; gemm only reads this operand.
        const cv::Mat filters(k * k * in, out, CV_32F, const_cast<float*>(tensor(prefix + "/conv/filters").data()));
        cv::Mat result;
        cv::gemm(cols, filters, 1.0, cv::noArray(), 0.0, result);
        Tensor y{oh, ow, out, std::vector<float>(size_t(oh) * ow * out)};
        const auto& bias = tensor(prefix + "/conv/bias");
        const auto& weights = tensor(prefix + "/scale/weights");
        const auto& biases = tensor(prefix + "/scale/biases");
        for (int i = 0; i < oh * ow; ++i) {
            const float* r = result.ptr<float>(i);
            for (int ch = 0; ch < out; ++ch) {
                // Bias comes before scale and offset, all per channel. A product of 2 with bias 1,
                // weight 0.5 and offset -4 gives 3 × 0.5 - 4 = -2.5, which ReLU turns into 0.
                float v = (r[ch] + bias[ch]) * weights[ch] + biases[ch];
                if (withRelu) v = std::max(v, 0.0f);
                y.data[size_t(i) * out + ch] = v;
            }
        }
        return y;
    }

    // The second convolution leaves out ReLU because the input is added first and the sum is
    // rectified. Adding element by element needs equal shapes, so this serves only blocks whose
    // input and output channel counts are the same.
    Tensor residual(const Tensor& x, const std::string& name) const {
        Tensor out = conv(conv(x, name + "/conv1", 1, true, true), name + "/conv2", 1, true, false);
        for (size_t i = 0; i < out.data.size(); ++i) out.data[i] += x.data[i];
        relu(out);
        return out;
    }

    // The shortcut is a 2 × 2 average, padded with zero channels (and a zero
    // row and column of the branch when the two sizes differ).
    Tensor residualDown(const Tensor& x, const std::string& name) const {
        // The unpadded stride of 2 halves the branch, and the second convolution keeps that size.
        Tensor out = conv(conv(x, name + "/conv1", 2, false, true), name + "/conv2", 1, true, false);
        const int ph = (x.h - 2) / 2 + 1, pw = (x.w - 2) / 2 + 1;
        // Odd sides agree: 35 gives 17 both ways. Even sides fall one short: 18 gives 8 in the
        // branch but 9 in the shortcut. Height and width grow together, which fits because the
        // chip, and so every tensor after it, is square.
        if (out.h != ph || out.w != pw) {
            Tensor grown = zeros(out.h + 1, out.w + 1, out.c);
            for (int y = 0; y < out.h; ++y)
                for (int xx = 0; xx < out.w; ++xx)
                    for (int ch = 0; ch < out.c; ++ch) grown.at(y, xx, ch) = out.at(y, xx, ch);
            out = std::move(grown);
        }
        // Only the input's channels get a shortcut; the further ones keep the branch's value
        // alone. With an odd side the last row and column are left out of the averages, so 2 * y +
        // 1 stays inside.
        for (int y = 0; y < ph; ++y)
            for (int xx = 0; xx < pw; ++xx)
                for (int ch = 0; ch < x.c; ++ch) {
                    const float mean = (x.at(2 * y, 2 * xx, ch) + x.at(2 * y, 2 * xx + 1, ch) +
                                        x.at(2 * y + 1, 2 * xx, ch) + x.at(2 * y + 1, 2 * xx + 1, ch)) /
                                       4.0f;
                    out.at(y, xx, ch) += mean;
                }
        relu(out);
        return out;
    }

private:
    const std::map<std::string, std::vector<float>>& tensors_;
    const std::map<std::string, std::vector<int>>& shapes_;
};

namespace {

// Windows of 3 at steps of 2 overlap by one, and only whole windows count: a side of 72 gives 69 /
// 2 + 1 = 35. Both sides must be at least 3.
Tensor maxPool3s2(const Tensor& x) {
    const int oh = (x.h - 3) / 2 + 1, ow = (x.w - 3) / 2 + 1;
    Tensor out = zeros(oh, ow, x.c);
    for (int y = 0; y < oh; ++y)
        for (int xx = 0; xx < ow; ++xx)
            for (int ch = 0; ch < x.c; ++ch) {
                // Starts from a value of the window, not from 0, so negative inputs would also
                // pool correctly.
                float best = x.at(2 * y, 2 * xx, ch);
                for (int ky = 0; ky < 3; ++ky)
                    for (int kx = 0; kx < 3; ++kx) best = std::max(best, x.at(2 * y + ky, 2 * xx + kx, ch));
                out.at(y, xx, ch) = best;
            }
    return out;
}

// An empty variable counts as unset, so the search in modelFolder() goes on.
std::string envFolder() {
    const char* value = std::getenv("ORVEL_FACE_MODELS");
    return value && *value ? value : "";
}

} // namespace

FaceBox boxOf(const RawDetection& raw, int width, int height) {
    const double w = width, h = height;
    return FaceBox{raw.left / w, raw.top / h, (raw.right - raw.left + 1) / w, (raw.bottom - raw.top + 1) / h};
}

// A logistic curve that maps any confidence into 0 to 1: 0 becomes 0.5 and 1 becomes about 0.88.
double scoreOf(double confidence) {
    return 1.0 / (1.0 + std::exp(-2.0 * confidence));
}

// A folder from the environment wins without a look inside it. Otherwise the first candidate
// holding the weights is taken, and if none does, the last one is still returned, so that
// problem() can name a folder in its message.
std::string modelFolder() {
    if (std::string folder = envFolder(); !folder.empty()) return folder;
    std::vector<std::string> candidates;
    if (std::string resources = platform::AppPaths::resourcesFolder(); !resources.empty())
        candidates.push_back(resources + "/face-models");
    candidates.push_back(ORVEL_FACE_MODELS_DIR);
    for (const std::string& folder : candidates)
        if (isFile(folder + "/" + kWeightsFile)) return folder;
    return candidates.back();
}

namespace {

// The network's fixed layout: every tensor describe() reads, with its shape.
// A manifest must name each of them once with exactly this shape; nothing
// in the file decides how much is read or how a layer is laid out.
const std::map<std::string, std::vector<int>>& layout() {
    // Built on the first call and shared from then on. The order of the entries does not matter,
    // since load() looks tensors up by name.
    static const std::map<std::string, std::vector<int>> tensors = [] {
        std::map<std::string, std::vector<int>> out;
        auto conv = [&](const std::string& prefix, int k, int in, int channels) {
            out[prefix + "/conv/filters"] = {k, k, in, channels};
            for (const char* part : {"/conv/bias", "/scale/weights", "/scale/biases"}) out[prefix + part] = {channels};
        };
        auto block = [&](const std::string& name, int in, int channels) {
            // The first convolution changes the number of channels, the second keeps it.
            conv(name + "/conv1", 3, in, channels);
            conv(name + "/conv2", 3, channels, channels);
        };
        // These names and sizes mirror the calls in describe(). A layer changed in one place must
        // change in the other, and the model files with them, or load() refuses them.
        conv("conv32_down", 7, 3, 32);
        for (const char* name : {"conv32_1", "conv32_2", "conv32_3"}) block(name, 32, 32);
        block("conv64_down", 32, 64);
        for (const char* name : {"conv64_1", "conv64_2", "conv64_3"}) block(name, 64, 64);
        block("conv128_down", 64, 128);
        for (const char* name : {"conv128_1", "conv128_2"}) block(name, 128, 128);
        block("conv256_down", 128, 256);
        for (const char* name : {"conv256_1", "conv256_2"}) block(name, 256, 256);
        block("conv256_down_out", 256, 256);
        out["fc"] = {256, 128};
        return out;
    }();
    return tensors;
}

} // namespace

// The weights file is bare data, with tensors back to back in the order the manifest lists them,
// so offset must advance by exactly the bytes each one takes. Any failed check throws, and the
// half-filled net is dropped with it.
DescriptorNet DescriptorNet::load(const std::string& folder) {
    const auto manifestFile = platform::readWholeFile(folder + "/" + kManifestFile, 1 << 20);
    const auto weightsFile = platform::readWholeFile(folder + "/" + kWeightsFile, 64 << 20);
    // Checked before the try block, so that this message is not wrapped as a reading error.
    if (!manifestFile.ok() || !weightsFile.ok())
        throw FaceEngineError("The face recognition model is not installed in " + folder + ".");
    DescriptorNet net;
    try {
        const auto manifest = platform::parseStoreJson(manifestFile.bytes);
        if (!manifest) throw FaceEngineError("the manifest is not JSON");
        const std::string& bytes = weightsFile.bytes;
        const auto& expected = layout();
        if (!manifest->is_array() || manifest->size() != 1 || !(*manifest)[0].is_object())
            throw FaceEngineError("the manifest is not one group of weights");
        // Called for a field that is missing or of the wrong kind; throwing here ends the load at
        // that field.
        const platform::FieldReader fields([](const char* what, platform::FieldFault) {
            throw FaceEngineError(std::string("the manifest's \u201C") + what + "\u201D is missing or unusable");
        });
        const auto& weights = fields.member((*manifest)[0], "weights");
        if (!weights.is_array()) throw FaceEngineError("the manifest lists no weights");
        size_t offset = 0;
        for (const auto& weight : weights) {
            const std::string name = fields.text(weight, "name");
            const auto wanted = expected.find(name);
            if (wanted == expected.end()) throw FaceEngineError("the network has no tensor " + name);
            if (net.tensors_.contains(name)) throw FaceEngineError(name + " is listed twice");
            // Compared as JSON, so a negative, fractional or huge dimension never becomes a size.
            const nlohmann::json shape(wanted->second);
            if (fields.member(weight, "shape") != shape)
                throw FaceEngineError(name + " does not have the shape " + platform::writeJson(shape, {}));
            // Taken from the fixed layout, not from the file: the first filters hold 7 × 7 × 3 ×
            // 32 = 4704 values.
            size_t count = 1;
            for (int d : wanted->second) count *= size_t(d);
            std::vector<float> values(count);
            // A quantized tensor stores one byte per value, spread over a range by scale and min:
            // with scale 0.01 and min -1, byte 150 becomes 0.5.
            if (weight.contains("quantization")) {
                const auto& quantization = fields.asObject(weight["quantization"], "quantization");
                if (fields.text(quantization, "dtype") != "uint8") throw FaceEngineError("unsupported quantization");
                const double scale = fields.number(quantization, "scale");
                const double min = fields.number(quantization, "min");
                if (!std::isfinite(scale) || !std::isfinite(min)) throw FaceEngineError(name + " has no usable scale");
                // offset never passes the end, because each tensor is checked before it advances,
                // so the subtraction cannot wrap below zero.
                if (count > bytes.size() - offset) throw FaceEngineError("the weights end early");
                for (size_t i = 0; i < count; ++i)
                    values[i] = static_cast<float>(static_cast<uint8_t>(bytes[offset + i]) * scale + min);
                offset += count;
            } else {
                // A tensor that names no type is read as float32.
                if (fields.optionalText(weight, "dtype").value_or("float32") != "float32")
                    throw FaceEngineError("unsupported weight type");
                if (count * 4 > bytes.size() - offset) throw FaceEngineError("the weights end early");
                // memcpy, because offset need not be a multiple of 4 after quantized tensors. The
                // bytes are taken in the machine's own order.
                std::memcpy(values.data(), bytes.data() + offset, count * 4);
                offset += count * 4;
            }
            // A weight beyond single precision (a scale too large, NaN, random
            // bytes) would make every descriptor a vector of no number.
            if (!std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); }))
                throw FaceEngineError(name + " holds weights that are not finite numbers");
            net.shapes_[name] = wanted->second;
            net.tensors_[name] = std::move(values);
        }
        // Unknown and repeated names were refused above, so equal counts prove that every tensor
        // is there.
        if (net.tensors_.size() != expected.size()) throw FaceEngineError("tensors of the network are missing");
        if (offset != bytes.size()) throw FaceEngineError("the weights file is longer than its manifest says");
    } catch (const FaceEngineError& e) {
        // The short texts thrown above are written to finish this sentence.
        throw FaceEngineError(std::string("The face recognition model could not be read: ") + e.what() + ".");
    } catch (const std::exception& e) {
        throw FaceEngineError(std::string("The face recognition model could not be read: ") + e.what() + ".");
    }
    return net;
}

// Runs the whole network on one chip, which must hold kChipSize × kChipSize × 3 bytes in red,
// green, blue order, as alignedChip() returns it; the length is not checked.
std::vector<float> DescriptorNet::describe(const std::vector<uint8_t>& chip) const {
    static constexpr float kMean[3] = {122.782f, 117.001f, 104.298f};
    Tensor x{kChipSize, kChipSize, 3, std::vector<float>(size_t(kChipSize) * kChipSize * 3)};
    // The channels are interleaved, so i % 3 picks the channel's mean: a red byte of 255 becomes
    // (255 - 122.782) / 255, about 0.52.
    for (size_t i = 0; i < x.data.size(); ++i) x.data[i] = (float(chip[i]) - kMean[i % 3]) / 255.0f;
    const NetRunner run(*this, tensors_, shapes_);
    Tensor out = maxPool3s2(run.conv(x, "conv32_down", 2, false, true));
    for (const char* name : {"conv32_1", "conv32_2", "conv32_3"}) out = run.residual(out, name);
    out = run.residualDown(out, "conv64_down");
    for (const char* name : {"conv64_1", "conv64_2", "conv64_3"}) out = run.residual(out, name);
    out = run.residualDown(out, "conv128_down");
    for (const char* name : {"conv128_1", "conv128_2"}) out = run.residual(out, name);
    out = run.residualDown(out, "conv256_down");
    for (const char* name : {"conv256_1", "conv256_2"}) out = run.residual(out, name);
    out = run.residualDown(out, "conv256_down_out");

    // Averaging over all positions leaves one number per channel, 256 in all, whatever the last
    // layer's height and width.
    std::vector<float> mean(size_t(out.c), 0.0f);
    for (int y = 0; y < out.h; ++y)
        for (int xx = 0; xx < out.w; ++xx)
            for (int ch = 0; ch < out.c; ++ch) mean[size_t(ch)] += out.at(y, xx, ch);
    for (float& v : mean) v /= float(out.h * out.w);
    const auto& fc = tensors_.at("fc");
    std::vector<float> descriptor(128, 0.0f);
    // A plain matrix product without bias or ReLU; the weight from channel i to output j lies at i
    // * 128 + j.
    for (int i = 0; i < out.c; ++i)
        for (int j = 0; j < 128; ++j) descriptor[size_t(j)] += mean[size_t(i)] * fc[size_t(i) * 128 + j];
    return descriptor;
}

namespace {

// Returns the shared landmark model, or null if it could not be read. The exception is caught
// inside call_once, so a failure counts as done: the file is not tried again before the program
// restarts, and problem receives the same text each time.
const dlib::shape_predictor* landmarks(std::string* problem = nullptr) {
    static std::once_flag once;
    static std::unique_ptr<dlib::shape_predictor> predictor;
    static std::string failure;
    std::call_once(once, [] {
        try {
            // Read into a local first, so a file that breaks off halfway never becomes the shared
            // model.
            auto loaded = std::make_unique<dlib::shape_predictor>();
            dlib::deserialize(kLandmarksFile) >> *loaded;
            predictor = std::move(loaded);
        } catch (const std::exception& e) {
            failure = std::string("The face landmark model could not be read: ") + e.what();
        }
    });
    if (problem) *problem = failure;
    return predictor.get();
}

} // namespace

// Returns none when the landmark model is unavailable, the picture is empty or the model has
// another number of points; embedding() turns that into an error.
std::optional<std::vector<uint8_t>> alignedChip(const FaceImage& face) {
    const dlib::shape_predictor* predictor = landmarks();
    if (!predictor || face.width < 1 || face.height < 1) return std::nullopt;
    const RgbImage image = toDlib(face);
    // Without a marked face the whole crop is taken as the face.
    const PixelRect r = face.faceInCrop.value_or(PixelRect{0, 0, double(face.width), double(face.height)});
    // dlib's edges are inclusive, so x 10 with width 20 becomes 10 to 29. Rounding the sum, not
    // the width, keeps the far edge within half a pixel of its true place.
    const dlib::rectangle rect(std::lround(r.x), std::lround(r.y), std::lround(r.x + r.width) - 1,
                               std::lround(r.y + r.height) - 1);
    const dlib::full_object_detection shape = (*predictor)(image, rect);
    // dlib could also align by 5 points, but only the 68-point layout is accepted here.
    if (shape.num_parts() != 68) return std::nullopt;
    RgbImage chip;
    // Turns and scales the face into a fixed position with a margin of 0.25 around it; chip areas
    // beyond the picture come out black.
    dlib::extract_image_chip(image, dlib::get_face_chip_details(shape, kChipSize, 0.25), chip);
    std::vector<uint8_t> out(size_t(kChipSize) * kChipSize * 3);
    for (int y = 0; y < kChipSize; ++y)
        for (int x = 0; x < kChipSize; ++x) {
            const dlib::rgb_pixel p = chip(y, x);
            uint8_t* o = &out[(size_t(y) * kChipSize + x) * 3];
            o[0] = p.red;
            o[1] = p.green;
            o[2] = p.blue;
        }
    return out;
}

// Moves the 128 numbers so that kCenter is the origin, divides by kScale and applies the inverse
// stereographic projection onto the unit sphere in 129 dimensions. Unlike plain normalising, this
// keeps the distance from the centre, in the last number. The descriptor must have 128 entries.
std::vector<double> lifted(const std::vector<float>& descriptor) {
    // The mean descriptor of the 20 faces the detector finds in the six demo
    // pictures of the package the weights come from.
    static constexpr float kCenter[128] = {
        -0.073444f, 0.083021f,  0.063909f,  -0.086021f, -0.102778f, -0.020870f, -0.077279f, -0.097340f, 0.187459f,
        -0.104447f, 0.182114f,  -0.058203f, -0.252657f, 0.000065f,  -0.063795f, 0.194763f,  -0.177197f, -0.148045f,
        -0.074361f, -0.040989f, 0.038613f,  0.028953f,  0.028112f,  0.091574f,  -0.128236f, -0.334201f, -0.060859f,
        -0.082050f, -0.032519f, -0.103122f, 0.007464f,  0.068696f,  -0.176219f, 0.005782f,  0.021183f,  0.086141f,
        -0.038478f, -0.119769f, 0.146527f,  0.019674f,  -0.246943f, -0.041914f, 0.047623f,  0.252681f,  0.203674f,
        0.010219f,  0.033682f,  -0.097529f, 0.103554f,  -0.271997f, 0.003793f,  0.158788f,  0.039103f,  0.053251f,
        0.051086f,  -0.157834f, 0.039153f,  0.110524f,  -0.167310f, 0.017817f,  0.083108f,  -0.074704f, -0.024244f,
        -0.093793f, 0.234510f,  0.104605f,  -0.163025f, -0.140457f, 0.144999f,  -0.167929f, -0.054513f, 0.072082f,
        -0.132403f, -0.198690f, -0.287038f, -0.031681f, 0.376863f,  0.119912f,  -0.154208f, 0.043847f,  -0.069917f,
        0.012310f,  0.012091f,  0.160983f,  -0.018878f, 0.025091f,  -0.084334f, 0.018055f,  0.202856f,  -0.050223f,
        0.011360f,  0.250096f,  -0.023910f, -0.020147f, -0.010642f, 0.065844f,  -0.127045f, 0.014160f,  -0.106946f,
        -0.008242f, -0.010562f, -0.017573f, -0.007135f, 0.101286f,  -0.173140f, 0.157461f,  -0.022055f, -0.007134f,
        0.002990f,  -0.015923f, -0.070729f, -0.070532f, 0.155222f,  -0.241864f, 0.135884f,  0.176853f,  0.071795f,
        0.130620f,  0.052396f,  0.097286f,  -0.008334f, -0.028832f, -0.175423f, -0.038670f, 0.024733f,  -0.058817f,
        -0.000362f, 0.009946f};
    constexpr double kScale = kLiftScale;
    double squared = 0;
    for (size_t i = 0; i < 128; ++i) squared += double(descriptor[i] - kCenter[i]) * double(descriptor[i] - kCenter[i]);
    // r is the squared distance from the centre in units of kScale. At the centre r = 0 and the
    // result is all zeros with -1 last; one kScale away r = 1 and the last number is 0. The
    // squares add up to (4r + (r - 1)²) / (1 + r)² = 1.
    const double r = squared / (kScale * kScale);
    std::vector<double> out(129);
    for (size_t i = 0; i < 128; ++i) out[i] = 2 * double(descriptor[i] - kCenter[i]) / kScale / (1 + r);
    out[128] = (r - 1) / (1 + r);
    return out;
}

// Decides whether the doubled picture stays within the limit. The product is taken in 64 bits
// because a very large side would overflow an int.
bool enlarges(int width, int height) {
    return width > 0 && height > 0 && 2 * int64_t(std::max(width, height)) <= kMaxEnlargedSide;
}

std::vector<DetectedFace> detectFaces(const FaceImage& image, bool enlarged) {
    if (image.width < 1 || image.height < 1) return {};
    try {
        // Running the detector changes its internal buffers, so each thread has its own, built
        // once and reused because building it is slow.
        thread_local dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
        RgbImage pixels = toDlib(image);
        // Doubles both sides, so that faces too small for the detector's fixed window can still be
        // found.
        if (enlarged) dlib::pyramid_up(pixels);
        std::vector<dlib::rect_detection> found;
        detector(pixels, found, 0.0);
        std::vector<DetectedFace> out;
        out.reserve(found.size());
        for (const auto& d : found) {
            const RawDetection raw{d.rect.left(), d.rect.top(), d.rect.right(), d.rect.bottom(),
                                   d.detection_confidence};
            // Divides by the size of the picture actually searched. After enlarging, box and
            // picture have both doubled, so the fractions fit the original as well.
            out.push_back({boxOf(raw, int(pixels.nc()), int(pixels.nr())), scoreOf(raw.confidence)});
        }
        return out;
    } catch (const std::exception& e) {
        throw FaceEngineError(std::string("Face detection failed: ") + e.what());
    }
}

} // namespace dlibengine

namespace {

class DlibFaceDetector final : public FaceDetecting {
public:
    std::vector<DetectedFace> detect(const FaceImage& image) const override {
        return dlibengine::detectFaces(image, dlibengine::enlarges(image.width, image.height));
    }
};

// Creating the engine only stores the folder. problem() can be asked cheaply, and the first
// embedding() pays for loading the weights.
class ResNetFaceEngine final : public EmbeddingEngine {
public:
    explicit ResNetFaceEngine(std::string folder) : folder_(std::move(folder)) {}

    std::string id() const override { return dlibengine::kEngineId; }
    std::string displayName() const override { return "dlib ResNet face descriptor"; }
    bool isBaseline() const override { return false; }

    // Looks only at whether the files are there. A damaged file passes here and shows up as an
    // exception from embedding().
    std::optional<std::string> problem() const override {
        if (!dlibengine::isFile(folder_ + "/" + dlibengine::kWeightsFile) ||
            !dlibengine::isFile(folder_ + "/" + dlibengine::kManifestFile))
            return "The face recognition model is not installed (" + folder_ + "), so no faces can be analysed.";
        if (!dlibengine::isFile(dlibengine::kLandmarksFile))
            return std::string("The face landmark model is not installed (") + dlibengine::kLandmarksFile +
                   "), so no faces can be analysed.";
        return std::nullopt;
    }

    std::vector<double> embedding(const FaceImage& face) const override {
        // Fetched before aligning, so an unreadable network is reported as such and not hidden
        // behind an alignment error.
        const dlibengine::DescriptorNet& network = net();
        auto chip = dlibengine::alignedChip(face);
        if (!chip) throw FaceEngineError("The face could not be aligned, so it has no descriptor.");
        return dlibengine::lifted(network.describe(*chip));
    }

private:
    const dlibengine::DescriptorNet& net() const {
        // The error is kept instead of leaving call_once, which would otherwise run the load again
        // on the next call. Every later call then throws the same text, and a repaired folder
        // needs a new engine.
        std::call_once(once_, [&] {
            try {
                net_ = std::make_unique<dlibengine::DescriptorNet>(dlibengine::DescriptorNet::load(folder_));
            } catch (const FaceEngineError& e) {
                failure_ = e.what();
            }
        });
        if (!net_) throw FaceEngineError("Face descriptor failed: " + failure_);
        return *net_;
    }

    std::string folder_;
    // Mutable because net() fills these on first use from const methods.
    mutable std::once_flag once_;
    mutable std::unique_ptr<dlibengine::DescriptorNet> net_;
    mutable std::string failure_;
};

} // namespace

std::shared_ptr<FaceDetecting> makeFaceDetector() {
    return std::make_shared<DlibFaceDetector>();
}

// The folder is chosen here, once; a later change of the environment variable does not reach an
// existing engine.
std::shared_ptr<EmbeddingEngine> makeEmbeddingEngine() {
    return std::make_shared<ResNetFaceEngine>(dlibengine::modelFolder());
}

} // namespace orvel::faces
