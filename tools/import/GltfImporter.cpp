// The glTF conversion. Both glTF and the engine's scenes are right-handed with y up as far as
// the picture goes (the engine's look-at view keeps the world's handedness), so positions,
// normals and texture coordinates are taken as they are. Two things change on the way:
// - glTF's front faces wind counter-clockwise on screen, Direct3D's clockwise, so materials ask
//   for clockwise culling (or none, for double-sided ones) instead of reordering indices;
// - the engine turns points by the conjugate of a pose's quaternion, so rotations are written
//   conjugated.
// glTF cameras become top-level look-at cameras at the camera node's world position with a
// target dummy one unit along its view direction; the engine's cameras have a fixed field of view
// and no roll, which the result's notes mention when the file asked for something else.
#include "tools/import/GltfImporter.h"

#include "engine/scene/Matrix.h"
#include "tools/import/EngineImage.h"
#include "tools/import/Mesh1Writer.h"
#include "tools/import/MeshSplitter.h"

#include <SDL.h>
#include <SDL_image.h>
#include <tiny_gltf.h>
#include <tinyxml.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <set>

namespace importer {

namespace {

namespace fs = std::filesystem;

constexpr int kModeTriangles = TINYGLTF_MODE_TRIANGLES;
// A primitive that carries -1 is accepted by meshFiles like an explicit triangle list, which is
// glTF's default mode.
constexpr int kModeUnset = -1;
constexpr double kEngineFovDegrees = 60.0;
// Half a degree either way passes silently: a camera at 60.4 degrees gets no note from addCamera,
// one at 45 does.
constexpr double kFovToleranceDegrees = 0.5;
// The limit applies to the wanted name before a counter or extension is added, so a finished name
// can be somewhat longer.
constexpr std::size_t kMaxNameLength = 64;
constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Every refusal leaves as a std::string, not as a std::exception, so a caller has to catch that
// type. Being [[noreturn]], it may stand at the end of a function that returns a value, as in
// punctualLight, and the code after a failed check can rely on the check.
[[noreturn]] void refuse(const std::string& message) {
    throw message;
}

// ---- reading the input, confined to its folder ----

struct Confinement {
    fs::path folder; // absolute, normal
};

// Works on the text of the path. The absolute, normalised path is expressed relative to the
// folder, and a leading ".." means it climbs out: with the folder /a/b, "/a/b/tex/../c.png"
// becomes "c.png" and passes, while "/a/b/../c.png" becomes "../c.png" and does not. An empty
// result means no relative path exists, for instance on another drive, and counts as outside.
bool isInside(const std::string& path, void* user) {
    const fs::path& folder = static_cast<Confinement*>(user)->folder;
    const fs::path relative = fs::absolute(path).lexically_normal().lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

// A path outside the folder "exists" so that the read is attempted and refused with a message
// that says why.
bool confinedFileExists(const std::string& path, void* user) {
    // The overload with an error code does not throw; a path that cannot be queried simply counts
    // as not being a regular file.
    std::error_code ignored;
    return !isInside(path, user) || fs::is_regular_file(path, ignored);
}

std::string keepPath(const std::string& path, void*) {
    return path; // no expansion of ~ or variables: a file name in the input is only a name
}

bool confinedReadFile(std::vector<unsigned char>* out, std::string* error, const std::string& path,
                      void* user) {
    // This is the check that stops a read, because confinedFileExists deliberately answers yes for
    // paths outside the folder. The glTF file itself passes, since the folder is its own.
    if (!isInside(path, user)) {
        *error = "refusing to read " + path + ", which lies outside the glTF file's folder";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    // The whole file is read into memory. An empty file gives an empty vector and still counts as
    // read.
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The loader's set of callbacks has a place for writing, so it is filled with one that fails with
// a message instead of touching the disk.
bool refuseWrite(std::string* error, const std::string&, const std::vector<unsigned char>&, void*) {
    *error = "the importer writes no glTF files";
    return false;
}

// Images stay encoded: they are copied (PNG) or re-encoded (anything else) when written. The
// library hands over the bytes of an image in a buffer view without checking the view against its
// buffer, so those are taken only after loading, by takeImagesFromBufferViews.
bool keepEncodedImage(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                      const unsigned char* bytes, int size, void*) {
    // Here -1 means that the bytes came from a file or a data URI, and they are copied out of the
    // loader's memory. For an image in a buffer view the pointer is left unread and the image
    // stays empty until takeImagesFromBufferViews fills it.
    if (image->bufferView == -1) {
        image->image.assign(bytes, bytes + size);
    }
    // Marks the stored bytes as the encoded file and not as decoded pixels, so width, height and
    // component count must not be relied on later.
    image->as_is = true;
    return true;
}

// Whether a buffer view lies inside a buffer of that size, compared so that no sum can overflow.
bool viewFits(const tinygltf::BufferView& view, std::size_t bufferSize) {
    // The first test has to come first: it guarantees that the subtraction in the second cannot
    // wrap round. With a buffer of 64 bytes, offset 8 and length 100, the second test compares 100
    // with 56 and fails.
    return view.byteOffset <= bufferSize && view.byteLength <= bufferSize - view.byteOffset;
}

// Has to run after the loader has filled the buffers and before Converter::imageFile looks at the
// bytes. The view index, the buffer index and the range are checked in that order, because each
// check makes the next lookup valid.
void takeImagesFromBufferViews(tinygltf::Model& model) {
    for (std::size_t index = 0; index < model.images.size(); ++index) {
        tinygltf::Image& image = model.images[index];
        if (image.bufferView == -1) {
            continue;
        }
        const std::string use = "image " + std::to_string(index);
        // The value -1 was skipped above, so a negative index here is a malformed one and not a
        // missing one.
        if (image.bufferView < 0 ||
            static_cast<std::size_t>(image.bufferView) >= model.bufferViews.size()) {
            refuse(use + " has no buffer view");
        }
        const tinygltf::BufferView& view =
            model.bufferViews[static_cast<std::size_t>(image.bufferView)];
        if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size()) {
            refuse("the buffer view of " + use + " has no buffer");
        }
        const std::vector<unsigned char>& buffer =
            model.buffers[static_cast<std::size_t>(view.buffer)].data;
        if (!viewFits(view, buffer.size())) {
            refuse(use + " reads past the end of its buffer");
        }
        const auto first = buffer.begin() + static_cast<std::ptrdiff_t>(view.byteOffset);
        image.image.assign(first, first + static_cast<std::ptrdiff_t>(view.byteLength));
    }
}

// Loads the text or binary form through the confined callbacks and then completes the images, so
// the model it returns holds the encoded bytes of its images whichever way they were stored. A
// failed load ends in a thrown message, never in a partly filled model.
tinygltf::Model readModel(const fs::path& input) {
    // The path is made absolute before its parent is taken, because a bare "car.gltf" has an empty
    // parent path. The callbacks receive a pointer to this local object, so it has to live as long
    // as the loader uses them.
    Confinement confinement{fs::absolute(input).parent_path().lexically_normal()};
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(keepEncodedImage, nullptr);
    loader.SetFsCallbacks(
        {confinedFileExists, keepPath, confinedReadFile, refuseWrite, &confinement});
    tinygltf::Model model;
    std::string error;
    std::string warning;
    const std::string name = input.string();
    // Any extension other than these two spellings is parsed as the JSON form.
    const bool binary = input.extension() == ".glb" || input.extension() == ".GLB";
    const bool ok = binary ? loader.LoadBinaryFromFile(&model, &error, &warning, name)
                           : loader.LoadASCIIFromFile(&model, &error, &warning, name);
    if (!ok) {
        // The loader may fail with an empty error text; the warnings are then the best explanation
        // available.
        refuse("cannot read " + name + ": " + (error.empty() ? warning : error));
    }
    takeImagesFromBufferViews(model);
    return model;
}

// ---- accessors, checked against their buffers ----

struct AccessorData {
    const unsigned char* bytes = nullptr; // first element
    // Distance in bytes from the start of one element to the start of the next. It exceeds the
    // element's size when several attributes are interleaved in one view.
    std::size_t stride = 0;
    std::size_t count = 0;
    int componentType = 0;
};

std::string accessorName(int index) {
    return "accessor " + std::to_string(index);
}

// Turns an accessor index into a pointer, stride and count whose elements were checked to lie
// inside both the view and its buffer. readFloats and readIndices depend on this and do no range
// checks of their own. The pointer refers to the model's buffer, so the result must not outlive
// the model. The text in `use` begins each message, so that the user learns which primitive asked
// for the data.
AccessorData readAccessor(const tinygltf::Model& model, int index, int type,
                          std::initializer_list<int> componentTypes, const std::string& use) {
    if (index < 0 || static_cast<std::size_t>(index) >= model.accessors.size()) {
        refuse(use + " names " + accessorName(index) + ", which does not exist");
    }
    const tinygltf::Accessor& accessor = model.accessors[static_cast<std::size_t>(index)];
    if (accessor.type != type) {
        refuse(use + ": " + accessorName(index) + " has the wrong element type");
    }
    bool knownComponent = false;
    for (int componentType : componentTypes) {
        knownComponent = knownComponent || accessor.componentType == componentType;
    }
    if (!knownComponent) {
        refuse(use + ": " + accessorName(index) + " has a component type (" +
               std::to_string(accessor.componentType) + ") that cannot be represented");
    }
    // A sparse accessor overrides some elements with values stored elsewhere. Reading the buffer
    // view alone would silently give the wrong numbers, so it is refused.
    if (accessor.sparse.isSparse) {
        refuse(use + ": sparse " + accessorName(index) + " cannot be represented");
    }
    if (accessor.bufferView < 0 ||
        static_cast<std::size_t>(accessor.bufferView) >= model.bufferViews.size()) {
        refuse(use + ": " + accessorName(index) + " has no buffer view");
    }
    const tinygltf::BufferView& view =
        model.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
    if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size()) {
        refuse(use + ": the buffer view of " + accessorName(index) + " has no buffer");
    }
    const tinygltf::Buffer& buffer = model.buffers[static_cast<std::size_t>(view.buffer)];
    const std::size_t elementSize =
        static_cast<std::size_t>(
            tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(accessor.componentType))) *
        static_cast<std::size_t>(
            tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(accessor.type)));
    // A stride of zero means tightly packed elements, so the distance is the element's own size:
    // 12 bytes for a vector of three floats.
    const std::size_t stride = view.byteStride != 0 ? view.byteStride : elementSize;
    const std::size_t bufferSize = buffer.data.size();
    // Every comparison is made so that no sum can overflow.
    const bool elementsFit =
        accessor.count == 0 ||
        (stride >= elementSize && accessor.byteOffset <= view.byteLength &&
         elementSize <= view.byteLength - accessor.byteOffset &&
         accessor.count - 1 <= (view.byteLength - accessor.byteOffset - elementSize) / stride);
    // The last element needs its own size but not a full stride after it. Interleaved normals with
    // stride 32 and offset 12 in a view of 128 bytes give (128 - 12 - 12) / 32 = 3, so count - 1
    // may be at most 3 and four elements fit; a fifth is refused. An explicit stride smaller than
    // the element is refused too, while an empty accessor only needs its view to fit the buffer.
    if (!viewFits(view, bufferSize) || !elementsFit) {
        refuse(use + ": " + accessorName(index) + " reads past the end of its buffer (count " +
               std::to_string(accessor.count) + ")");
    }
    AccessorData data;
    data.bytes = buffer.data.data() + view.byteOffset + accessor.byteOffset;
    data.stride = stride;
    data.count = accessor.count;
    data.componentType = accessor.componentType;
    return data;
}

// N must equal the number of components of `type`, because readAccessor checks the range for
// `type` while the copy below takes N floats. The callers pair 3 with VEC3 and 2 with VEC2.
template <std::size_t N>
std::vector<std::array<float, N>> readFloats(const tinygltf::Model& model, int index, int type,
                                             const std::string& use) {
    const AccessorData data =
        readAccessor(model, index, type, {TINYGLTF_COMPONENT_TYPE_FLOAT}, use);
    std::vector<std::array<float, N>> values(data.count);
    for (std::size_t i = 0; i < data.count; ++i) {
        // Copied bytewise because the offset and stride come from the file and need not leave a
        // float suitably aligned.
        std::memcpy(values[i].data(), data.bytes + i * data.stride, sizeof(float) * N);
        // A NaN or an infinity would spread through the normal computation and into the written
        // mesh, so it is stopped here, where the accessor can still be named.
        for (float value : values[i]) {
            if (!std::isfinite(value)) {
                refuse(use + ": " + accessorName(index) + " holds a value that is not finite");
            }
        }
    }
    return values;
}

// Widens the three index types glTF allows to 32 bits, so that later code handles a single type.
// The values are not compared with a vertex count here; meshFiles does that.
std::vector<std::uint32_t> readIndices(const tinygltf::Model& model, int index,
                                       const std::string& use) {
    const AccessorData data =
        readAccessor(model, index, TINYGLTF_TYPE_SCALAR,
                     {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                      TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT},
                     use);
    std::vector<std::uint32_t> indices(data.count);
    for (std::size_t i = 0; i < data.count; ++i) {
        const unsigned char* element = data.bytes + i * data.stride;
        if (data.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) {
            indices[i] = element[0];
        } else if (data.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
            std::uint16_t value = 0;
            std::memcpy(&value, element, sizeof value);
            indices[i] = value;
        } else {
            // What remains is the unsigned 32-bit type, since readAccessor has refused anything
            // outside the three listed.
            std::memcpy(&indices[i], element, sizeof indices[i]);
        }
    }
    return indices;
}

// ---- names and numbers ----

// A file or node name made only of letters, digits, '_' and '-', unique within `taken`.
std::string uniqueName(const std::string& wanted, const std::string& fallback,
                       std::set<std::string>& taken, const std::string& suffix = "") {
    std::string base;
    // Each byte is judged alone, so a character of several UTF-8 bytes becomes several
    // underscores. Separators and dots are replaced as well, which keeps a name from the input
    // from forming a path: "Wood/Oak" becomes "Wood_Oak".
    for (char c : wanted.substr(0, kMaxNameLength)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-';
        base.push_back(plain ? c : '_');
    }
    // Only an empty name reaches the fallback; one made wholly of unusual characters has already
    // become underscores.
    if (base.empty()) {
        base = fallback;
    }
    std::string name = base + suffix;
    // Counting starts at 2 and the counter goes before the suffix: a second "Wood_Oak" with the
    // suffix ".xml" becomes "Wood_Oak_2.xml". The suffix is part of what is compared, so
    // "wood.png" and "wood.xml" do not collide.
    for (int n = 2; taken.count(name) != 0; ++n) {
        name = base + "_" + std::to_string(n) + suffix;
    }
    taken.insert(name);
    return name;
}

// Nine significant digits bring a float back unchanged through the readers' atof.
std::string number(double value) {
    char text[32];
    // The value is narrowed to float first, so the text describes the number the engine can hold:
    // 0.1 is written as 0.100000001.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(static_cast<float>(value)));
    return text;
}

void setNumbers(TiXmlElement& element,
                std::initializer_list<std::pair<const char*, double>> values) {
    for (const auto& [name, value] : values) {
        element.SetAttribute(name, number(value));
    }
}

// InsertEndChild stores a copy of the temporary element and returns that copy. The pointer
// therefore belongs to the parent's tree and stays usable while that tree exists.
TiXmlElement* addChild(TiXmlNode& parent, const char* name) {
    return parent.InsertEndChild(TiXmlElement(name))->ToElement();
}

void addColor(TiXmlNode& parent, const char* name, double r, double g, double b, double a) {
    setNumbers(*addChild(parent, name), {{"r", r}, {"g", g}, {"b", b}, {"a", a}});
}

std::string documentText(const TiXmlDocument& document) {
    TiXmlPrinter printer;
    printer.SetIndent("  ");
    document.Accept(&printer);
    return printer.Str();
}

// ---- the conversion ----

struct Pose {
    Vector3 position;
    Quaternion rotation; // as the engine reads it (conjugated)
    Vector3 scale{1.0f, 1.0f, 1.0f};
};

// Row-vector order: a point is scaled first, then turned, then moved. addNode multiplies the
// parent's matrix on the right for the same reason.
Matrix poseMatrix(const Pose& pose) {
    Matrix s;
    Matrix r;
    Matrix t;
    s.setScaling(pose.scale);
    r.setRotationQuaternion(pose.rotation);
    t.setTranslation(pose.position);
    return s * r * t;
}

class Converter {
public:
    // Keeps references to both arguments, so the model and the result must outlive the converter.
    // Call convert once and then write: convert gathers the output in memory, and write puts it on
    // disk.
    Converter(const tinygltf::Model& model, ImportResult& result)
        : model_(model), result_(result) {}

    void convert(const std::string& sceneName);
    void write(const fs::path& folder) const;

private:
    struct OutputFile {
        std::string name;
        std::string bytes;
        // Set for images that were not PNG files to begin with; `bytes` stays empty then.
        std::shared_ptr<SDL_Surface> picture; // written as PNG instead of bytes when set
    };

    std::string materialFile(int material);
    std::string imageFile(int image);
    const std::vector<std::string>& meshFiles(int mesh);
    std::vector<MeshVertex> primitiveVertices(const tinygltf::Primitive& primitive,
                                              const std::string& use,
                                              const std::vector<std::uint32_t>& indices);
    Pose nodePose(const tinygltf::Node& node, int index);
    void addNode(TiXmlNode& parent, int index, const Matrix& parentWorld);
    void addCamera(const tinygltf::Node& node, const std::string& nodeName, const Matrix& world);
    void note(const std::string& text) { result_.notes.push_back(text); }

    // Not changed during the conversion, so references to its nodes, meshes and materials stay
    // valid through the recursion.
    const tinygltf::Model& model_;
    ImportResult& result_;
    // The output in the order it was produced: images before the material that uses them,
    // materials before their mesh, and the scene last. Nothing is on disk until write walks this
    // list.
    std::vector<OutputFile> files_;
    // Shared by images, materials, meshes and the scene, since they end up in one folder. The
    // names include their extensions.
    std::set<std::string> fileNames_;
    // Shared by nodes, mesh parts, cameras and camera targets. It must be one set, because a
    // camera refers to its target by name alone.
    std::set<std::string> nodeNames_;
    // Caches the file name for each glTF index, so that a material used by many primitives is
    // written once. Primitives without a material share the entry for -1.
    std::map<int, std::string> materialFiles_;
    std::map<int, std::string> imageFiles_;
    // One mesh can need several files. meshFiles returns references into this map, which stay
    // valid when other meshes are added.
    std::map<int, std::vector<std::string>> meshFiles_;
    // Indices are added and not removed, so the set covers the whole tree and not just the current
    // branch.
    std::set<int> nodesSeen_;
    // Holds cameras and their targets while the node tree is built; convert copies them to the end
    // of the scene.
    std::vector<std::unique_ptr<TiXmlElement>> cameras_;
};

// Adds an image to the output on first use and returns its cached file name afterwards, so images
// that no converted material uses are neither decoded nor written.
std::string Converter::imageFile(int index) {
    if (const auto found = imageFiles_.find(index); found != imageFiles_.end()) {
        return found->second;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= model_.images.size()) {
        refuse("a texture names image " + std::to_string(index) + ", which does not exist");
    }
    const tinygltf::Image& image = model_.images[static_cast<std::size_t>(index)];
    OutputFile file;
    // An unnamed image takes the stem of its URI, so "textures/wood.jpg" gives "wood.png". Without
    // a name or a URI, image 3 becomes "image3.png".
    file.name = uniqueName(image.name.empty() ? fs::path(image.uri).stem().string() : image.name,
                           "image" + std::to_string(index), fileNames_, ".png");
    const std::vector<unsigned char>& bytes = image.image;
    // Decoded even when it is copied: a PNG the engine cannot load is refused here.
    std::shared_ptr<SDL_Surface> picture = decodeAsEngine(bytes, "image " + std::to_string(index));
    // The content decides, not the extension or the declared type. A PNG keeps its original bytes;
    // anything else is kept as the decoded picture and encoded as PNG by write. The size test
    // comes first so that memcmp does not read past a short image.
    if (bytes.size() >= sizeof kPngSignature &&
        std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) == 0) {
        file.bytes.assign(bytes.begin(), bytes.end());
    } else {
        file.picture = std::move(picture);
    }
    files_.push_back(std::move(file));
    // The name is read back from the list because `file` has been moved from.
    return imageFiles_[index] = files_.back().name;
}

// Builds the XML for one material, pulling in its texture through imageFile. The cache is filled
// at the end, so a refusal on the way leaves no entry behind.
std::string Converter::materialFile(int index) {
    if (const auto found = materialFiles_.find(index); found != materialFiles_.end()) {
        return found->second;
    }
    TiXmlDocument document;
    TiXmlElement* root = addChild(document, "material");
    std::string wanted = "default";
    // A primitive without a material gets a plain white one, culled like a single-sided glTF
    // material.
    if (index < 0) {
        addColor(*root, "diffuse", 1, 1, 1, 1);
        addChild(*root, "cull")->SetAttribute("mode", "cw");
    } else {
        if (static_cast<std::size_t>(index) >= model_.materials.size()) {
            refuse("a primitive names material " + std::to_string(index) +
                   ", which does not exist");
        }
        const tinygltf::Material& material = model_.materials[static_cast<std::size_t>(index)];
        const std::string use = "material " + std::to_string(index);
        wanted = material.name.empty() ? "material" + std::to_string(index) : material.name;
        std::vector<double> base = material.pbrMetallicRoughness.baseColorFactor;
        // Missing components count as 1, which is glTF's default: an absent factor becomes opaque
        // white.
        base.resize(4, 1.0);
        const std::vector<double>& emissive = material.emissiveFactor;
        addColor(*root, "ambient", base[0], base[1], base[2], 1);
        addColor(*root, "diffuse", base[0], base[1], base[2], base[3]);
        if (emissive.size() == 3) {
            addColor(*root, "emissive", emissive[0], emissive[1], emissive[2], 0);
        }
        const tinygltf::TextureInfo& baseTexture = material.pbrMetallicRoughness.baseColorTexture;
        if (baseTexture.index >= 0) {
            // Only TEXCOORD_0 is read into the vertices, so a texture that asks for another set
            // would be drawn with the wrong coordinates.
            if (baseTexture.texCoord != 0) {
                refuse(use + ": a base colour texture on coordinate set " +
                       std::to_string(baseTexture.texCoord) + " cannot be represented");
            }
            if (static_cast<std::size_t>(baseTexture.index) >= model_.textures.size()) {
                refuse(use + " names a texture that does not exist");
            }
            const int source = model_.textures[static_cast<std::size_t>(baseTexture.index)].source;
            addChild(*root, "texture")->SetAttribute("file", imageFile(source));
        }
        addChild(*root, "cull")->SetAttribute("mode", material.doubleSided ? "none" : "cw");
        if (material.alphaMode == "BLEND") {
            TiXmlElement* blend = addChild(*root, "blend");
            // The new colour is weighted by its alpha and the picture behind it by the rest: alpha
            // 0.25 gives a quarter of the material and three quarters of the background.
            blend->SetAttribute("srcblend", "srcalpha");
            blend->SetAttribute("dstblend", "invsrcalpha");
            TiXmlElement* zbuffer = addChild(*root, "zbuffer");
            zbuffer->SetAttribute("mode", "true");
            zbuffer->SetAttribute("test", "false");
        } else if (material.alphaMode == "MASK") {
            refuse(use + ": alpha mode MASK (alpha testing) cannot be represented");
        }
    }
    OutputFile file;
    file.name = uniqueName(wanted, "material", fileNames_, ".xml");
    file.bytes = documentText(document);
    files_.push_back(std::move(file));
    return materialFiles_[index] = files_.back().name;
}

// Gathers the attributes of one primitive into one vertex list, in the order of the POSITION
// accessor. The caller must already have checked that the indices come in threes and lie below the
// position count, because the computed normals look vertices up through them unchecked.
std::vector<MeshVertex> Converter::primitiveVertices(const tinygltf::Primitive& primitive,
                                                     const std::string& use,
                                                     const std::vector<std::uint32_t>& indices) {
    // Returns -1 for an absent attribute, which the tests below treat like a negative index in the
    // file.
    const auto attribute = [&](const char* name) {
        const auto found = primitive.attributes.find(name);
        return found == primitive.attributes.end() ? -1 : found->second;
    };
    if (attribute("POSITION") < 0) {
        refuse(use + " has no POSITION attribute");
    }
    const auto positions =
        readFloats<3>(model_, attribute("POSITION"), TINYGLTF_TYPE_VEC3, use + " POSITION");
    std::vector<MeshVertex> vertices(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        vertices[i].position = {positions[i][0], positions[i][1], positions[i][2]};
        // Vertex colours are not read from the file, so each vertex is opaque white.
        vertices[i].diffuse = 0xFFFFFFFFu;
    }
    // The loops below run over the attribute's own length and write to vertices[i]; with more
    // elements than positions they would write past the end.
    const auto sameCount = [&](std::size_t count, const char* name) {
        if (count != vertices.size()) {
            refuse(use + ": " + name + " has " + std::to_string(count) + " elements for " +
                   std::to_string(vertices.size()) + " positions");
        }
    };
    if (attribute("NORMAL") >= 0) {
        const auto normals =
            readFloats<3>(model_, attribute("NORMAL"), TINYGLTF_TYPE_VEC3, use + " NORMAL");
        sameCount(normals.size(), "NORMAL");
        for (std::size_t i = 0; i < normals.size(); ++i) {
            vertices[i].normal = {normals[i][0], normals[i][1], normals[i][2]};
        }
    } else {
        // Area-weighted face normals summed per vertex, for lighting to have something to use.
        for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
            // The cross product of two edges is as long as twice the triangle's area, so adding it
            // unnormalised gives large faces more weight. For (0,0,0), (1,0,0), (0,1,0) it is
            // (0,0,1); doubling both edges gives (0,0,4). A counter-clockwise triangle yields a
            // normal towards the viewer.
            const Vector3& a = vertices[indices[t]].position;
            const Vector3& b = vertices[indices[t + 1]].position;
            const Vector3& c = vertices[indices[t + 2]].position;
            const Vector3 ab{b.x - a.x, b.y - a.y, b.z - a.z};
            const Vector3 ac{c.x - a.x, c.y - a.y, c.z - a.z};
            const Vector3 n{ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z,
                            ab.x * ac.y - ab.y * ac.x};
            for (std::size_t k = 0; k < 3; ++k) {
                Vector3& sum = vertices[indices[t + k]].normal;
                sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
            }
        }
        for (MeshVertex& vertex : vertices) {
            const Vector3& n = vertex.normal;
            // A vertex that belongs to no triangle, or only to triangles without area, can have a
            // zero sum, which has no direction to normalise.
            if (n.x * n.x + n.y * n.y + n.z * n.z > 0.0f) {
                vertex.normal.normalize();
            }
        }
        note(use + " has no normals; they were computed from its triangles");
    }
    if (attribute("TEXCOORD_0") >= 0) {
        const auto uvs =
            readFloats<2>(model_, attribute("TEXCOORD_0"), TINYGLTF_TYPE_VEC2, use + " TEXCOORD_0");
        sameCount(uvs.size(), "TEXCOORD_0");
        for (std::size_t i = 0; i < uvs.size(); ++i) {
            vertices[i].u = uvs[i][0];
            vertices[i].v = uvs[i][1];
        }
    }
    return vertices;
}

// Converts a mesh the first time a node uses it and returns the names of its files, more than one
// if the splitter had to divide it. Each primitive is checked fully before its triangles go to the
// splitter; files are encoded only once the last primitive has been accepted.
const std::vector<std::string>& Converter::meshFiles(int index) {
    if (const auto found = meshFiles_.find(index); found != meshFiles_.end()) {
        return found->second;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= model_.meshes.size()) {
        refuse("a node names mesh " + std::to_string(index) + ", which does not exist");
    }
    const tinygltf::Mesh& mesh = model_.meshes[static_cast<std::size_t>(index)];
    MeshSplitter splitter;
    for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
        const tinygltf::Primitive& primitive = mesh.primitives[p];
        const std::string use = "mesh " + std::to_string(index) + " primitive " + std::to_string(p);
        if (primitive.mode != kModeTriangles && primitive.mode != kModeUnset) {
            refuse(use + ": primitive mode " + std::to_string(primitive.mode) +
                   " cannot be represented (only triangle lists)");
        }
        if (!primitive.targets.empty()) {
            note(use + ": morph targets were left out");
        }
        std::vector<std::uint32_t> indices;
        if (primitive.indices >= 0) {
            indices = readIndices(model_, primitive.indices, use + " indices");
        }
        // The indices are checked against the vertex count before any vertex is used.
        const auto countPositions = [&]() {
            const auto found = primitive.attributes.find("POSITION");
            if (found == primitive.attributes.end()) {
                refuse(use + " has no POSITION attribute");
            }
            return readAccessor(model_, found->second, TINYGLTF_TYPE_VEC3,
                                {TINYGLTF_COMPONENT_TYPE_FLOAT}, use + " POSITION")
                .count;
        };
        // Only the count is needed here; primitiveVertices reads the values later, once the
        // indices are known to fit them.
        const std::size_t positionCount = countPositions();
        if (primitive.indices < 0) {
            indices.resize(positionCount);
            // Without an index accessor the vertices are used in order: six positions give the
            // indices 0 to 5, two triangles. The checks below then treat both forms alike.
            for (std::size_t i = 0; i < positionCount; ++i) {
                indices[i] = static_cast<std::uint32_t>(i);
            }
        }
        if (indices.size() % 3 != 0) {
            refuse(use + ": " + std::to_string(indices.size()) +
                   " indices do not make whole triangles");
        }
        for (std::uint32_t i : indices) {
            // An index equal to the count is already out of range: with 4 positions the largest
            // valid index is 3.
            if (i >= positionCount) {
                refuse(use + ": index " + std::to_string(i) + " names no vertex (there are " +
                       std::to_string(positionCount) + ")");
            }
        }
        // Must follow the index checks, since missing normals are computed by following the
        // indices into the vertices.
        const std::vector<MeshVertex> vertices = primitiveVertices(primitive, use, indices);
        // The indices count from the start of this primitive's own vertices, not from the start of
        // the mesh. The material is passed as the name of its output file.
        splitter.addTriangleList(materialFile(primitive.material), vertices, indices);
    }
    std::vector<std::string>& names = meshFiles_[index];
    const std::vector<MeshData> parts = splitter.finish();
    const std::string wanted = mesh.name.empty() ? "mesh" + std::to_string(index) : mesh.name;
    for (std::size_t part = 0; part < parts.size(); ++part) {
        OutputFile file;
        // The first part keeps the plain name, and later ones are numbered from 1: "car.mesh",
        // "car_part1.mesh", "car_part2.mesh".
        file.name = uniqueName(part == 0 ? wanted : wanted + "_part" + std::to_string(part), "mesh",
                               fileNames_, ".mesh");
        file.bytes = encodeMesh1(parts[part]);
        names.push_back(file.name);
        files_.push_back(std::move(file));
    }
    if (parts.size() > 1) {
        note("mesh " + std::to_string(index) + " needs more than " +
             std::to_string(kMaxMeshVertices) + " vertices and was split into " +
             std::to_string(parts.size()) + " meshes");
    }
    return names;
}

// Gives a node's local pose from either of glTF's two forms. A full matrix wins and is taken
// apart; otherwise translation, rotation and scale are read separately, and one that is absent
// keeps the default from Pose.
Pose Converter::nodePose(const tinygltf::Node& node, int index) {
    Pose pose;
    if (node.matrix.size() == 16) {
        // Column-major, column vectors: translation in elements 12 to 14, the axes in columns.
        const std::vector<double>& m = node.matrix;
        double axes[3][3];
        double scale[3];
        for (int c = 0; c < 3; ++c) {
            // Each axis column is the rotated unit axis times its scale, so the column's length is
            // the scale. A column of length zero leaves a zero axis, which makes the determinant 0
            // and is refused below.
            scale[c] = std::sqrt(m[4 * c] * m[4 * c] + m[4 * c + 1] * m[4 * c + 1] +
                                 m[4 * c + 2] * m[4 * c + 2]);
            for (int r = 0; r < 3; ++r) {
                axes[c][r] = scale[c] > 0.0 ? m[4 * c + r] / scale[c] : 0.0;
            }
        }
        const double determinant =
            axes[0][0] * (axes[1][1] * axes[2][2] - axes[2][1] * axes[1][2]) -
            axes[1][0] * (axes[0][1] * axes[2][2] - axes[2][1] * axes[0][2]) +
            axes[2][0] * (axes[0][1] * axes[1][2] - axes[1][1] * axes[0][2]);
        const double dot01 =
            axes[0][0] * axes[1][0] + axes[0][1] * axes[1][1] + axes[0][2] * axes[1][2];
        const double dot02 =
            axes[0][0] * axes[2][0] + axes[0][1] * axes[2][1] + axes[0][2] * axes[2][2];
        const double dot12 =
            axes[1][0] * axes[2][0] + axes[1][1] * axes[2][1] + axes[1][2] * axes[2][2];
        // With unit axes, a pure rotation has determinant 1 and axes at right angles. Mirroring
        // gives -1 and shear makes a dot product differ from 0. The tolerance allows for matrices
        // stored with float precision. A NaN fails these comparisons and is refused as well.
        const bool rigid = std::fabs(determinant - 1.0) < 1e-4 && std::fabs(dot01) < 1e-4 &&
                           std::fabs(dot02) < 1e-4 && std::fabs(dot12) < 1e-4;
        if (!rigid || m[3] != 0.0 || m[7] != 0.0 || m[11] != 0.0 || m[15] != 1.0) {
            refuse("node " + std::to_string(index) +
                   ": its matrix is not a rotation, scale and translation (shear, mirroring or "
                   "projection cannot be represented)");
        }
        // The quaternion of the rotation R with R[r][c] = axes[c][r] (column vectors).
        const auto at = [&](int r, int c) { return axes[c][r]; };
        double q[4];
        const double trace = at(0, 0) + at(1, 1) + at(2, 2);
        // The four cases give the same rotation; each divides by a component that is not close to
        // zero. For 90 degrees about y the trace is 1, so s = 0.5 / sqrt(2) = 0.3536, w = 0.25 / s
        // = 0.7071 and y = 2 * s = 0.7071.
        if (trace > 0.0) {
            const double s = 0.5 / std::sqrt(trace + 1.0);
            q[3] = 0.25 / s;
            q[0] = (at(2, 1) - at(1, 2)) * s;
            q[1] = (at(0, 2) - at(2, 0)) * s;
            q[2] = (at(1, 0) - at(0, 1)) * s;
        } else if (at(0, 0) > at(1, 1) && at(0, 0) > at(2, 2)) {
            // Here the trace is zero or negative, so w may vanish, and the largest diagonal
            // element picks the component to solve first. For 180 degrees about x the diagonal is
            // 1, -1, -1, so s = 2 * sqrt(4) = 4, x = 1 and w = 0. The next two cases do the same
            // for y and z.
            const double s = 2.0 * std::sqrt(1.0 + at(0, 0) - at(1, 1) - at(2, 2));
            q[3] = (at(2, 1) - at(1, 2)) / s;
            q[0] = 0.25 * s;
            q[1] = (at(0, 1) + at(1, 0)) / s;
            q[2] = (at(0, 2) + at(2, 0)) / s;
        } else if (at(1, 1) > at(2, 2)) {
            const double s = 2.0 * std::sqrt(1.0 + at(1, 1) - at(0, 0) - at(2, 2));
            q[3] = (at(0, 2) - at(2, 0)) / s;
            q[0] = (at(0, 1) + at(1, 0)) / s;
            q[1] = 0.25 * s;
            q[2] = (at(1, 2) + at(2, 1)) / s;
        } else {
            const double s = 2.0 * std::sqrt(1.0 + at(2, 2) - at(0, 0) - at(1, 1));
            q[3] = (at(1, 0) - at(0, 1)) / s;
            q[0] = (at(0, 2) + at(2, 0)) / s;
            q[1] = (at(1, 2) + at(2, 1)) / s;
            q[2] = 0.25 * s;
        }
        pose.position = {float(m[12]), float(m[13]), float(m[14])};
        // Negating x, y and z gives the conjugate the engine expects. Both forms of a node must do
        // this alike: 90 degrees about y is stored with y = -0.7071 and w = 0.7071.
        pose.rotation = {float(-q[0]), float(-q[1]), float(-q[2]), float(q[3])};
        pose.scale = {float(scale[0]), float(scale[1]), float(scale[2])};
        return pose;
    }
    if (node.translation.size() == 3) {
        pose.position = {float(node.translation[0]), float(node.translation[1]),
                         float(node.translation[2])};
    }
    if (node.rotation.size() == 4) {
        pose.rotation = {float(-node.rotation[0]), float(-node.rotation[1]),
                         float(-node.rotation[2]), float(node.rotation[3])};
    }
    if (node.scale.size() == 3) {
        pose.scale = {float(node.scale[0]), float(node.scale[1]), float(node.scale[2])};
    }
    return pose;
}

// The light a node names through KHR_lights_punctual, or -1. The index must be a whole number an
// int holds: anything else names no light and is refused.
int punctualLight(const tinygltf::Node& node, int index) {
    const auto found = node.extensions.find("KHR_lights_punctual");
    if (found == node.extensions.end() || !found->second.Has("light")) {
        return -1;
    }
    const tinygltf::Value& light = found->second.Get("light");
    // A negative integer falls through to the real-number test, which turns it into -1 and so into
    // a refusal.
    if (light.IsInt() && light.Get<int>() >= 0) {
        return light.Get<int>();
    }
    // JSON may spell an index as 2.0, which is accepted as 2, while 2.5 fails the floor test. The
    // range test must come before the cast, because converting a double that an int cannot hold is
    // undefined.
    const double number = light.IsReal() ? light.Get<double>() : -1.0;
    if (number >= 0.0 && number <= double(std::numeric_limits<int>::max()) &&
        number == std::floor(number)) {
        return static_cast<int>(number);
    }
    refuse("node " + std::to_string(index) +
           ": its KHR_lights_punctual light is not a light index");
}

void addPose(TiXmlElement& element, const Pose& pose) {
    setNumbers(*addChild(element, "position"),
               {{"x", pose.position.x}, {"y", pose.position.y}, {"z", pose.position.z}});
    setNumbers(*addChild(element, "rotation"), {{"x", pose.rotation.x},
                                                {"y", pose.rotation.y},
                                                {"z", pose.rotation.z},
                                                {"w", pose.rotation.w}});
    setNumbers(*addChild(element, "scale"),
               {{"x", pose.scale.x}, {"y", pose.scale.y}, {"z", pose.scale.z}});
}

// Builds a camera and its target in world coordinates, because both are placed at the top level,
// outside the node that carries them. The caller must have checked the camera index. The node
// itself stays in the tree as an object, light or dummy.
void Converter::addCamera(const tinygltf::Node& node, const std::string& nodeName,
                          const Matrix& world) {
    const tinygltf::Camera& camera = model_.cameras[static_cast<std::size_t>(node.camera)];
    if (camera.type != "perspective") {
        refuse("camera " + std::to_string(node.camera) + ": a " + camera.type +
               " projection cannot be represented");
    }
    // glTF gives the vertical angle in radians: 0.7854 becomes 45 degrees and is noted, 1.0472
    // becomes 60 and is not.
    const double fovDegrees = camera.perspective.yfov * 180.0 / M_PI;
    if (std::fabs(fovDegrees - kEngineFovDegrees) > kFovToleranceDegrees) {
        note("camera " + std::to_string(node.camera) + ": its field of view of " +
             number(fovDegrees) + " degrees is drawn as the engine's 60");
    }
    // The camera looks along its node's -z axis; in row-vector form that axis is row 2.
    const Vector3 eye = world.getTranslation();
    // Row 2 starts at element 8. It still contains the scale of the node and its parents, so it is
    // normalised to put the target exactly one unit away: an unrotated camera at (0, 2, 5) looks
    // at (0, 2, 4).
    Vector3 forward{-world[8], -world[9], -world[10]};
    forward.normalize();
    // Both names go through the set shared with the nodes. The target's name is built from the
    // camera's final name, so the pair stays recognisable after a counter was added.
    const std::string cameraName = uniqueName(nodeName + "-camera", "camera", nodeNames_);
    const std::string targetName = uniqueName(cameraName + "-target", "target", nodeNames_);
    auto target = std::make_unique<TiXmlElement>("dummy");
    target->SetAttribute("name", targetName);
    setNumbers(*addChild(*target, "position"),
               {{"x", eye.x + forward.x}, {"y", eye.y + forward.y}, {"z", eye.z + forward.z}});
    auto element = std::make_unique<TiXmlElement>("camera");
    element->SetAttribute("name", cameraName);
    element->SetAttribute("target", targetName);
    setNumbers(*addChild(*element, "position"), {{"x", eye.x}, {"y", eye.y}, {"z", eye.z}});
    cameras_.push_back(std::move(element));
    cameras_.push_back(std::move(target));
}

// Converts one node and then its children, depth first, each under the element made for its
// parent. A node becomes an object if it has a mesh, else a light if it names one, else a dummy,
// so that the hierarchy and its poses survive even where nothing is drawn.
void Converter::addNode(TiXmlNode& parent, int index, const Matrix& parentWorld) {
    if (index < 0 || static_cast<std::size_t>(index) >= model_.nodes.size()) {
        refuse("node " + std::to_string(index) + " does not exist");
    }
    // Checked before descending, because a cycle would otherwise recurse without end.
    if (!nodesSeen_.insert(index).second) {
        refuse("node " + std::to_string(index) +
               " appears twice in the node tree (a cycle or a shared child)");
    }
    const tinygltf::Node& node = model_.nodes[static_cast<std::size_t>(index)];
    if (node.skin >= 0) {
        note("node " + std::to_string(index) + ": its skin was left out");
    }
    const Pose pose = nodePose(node, index);
    // The written pose stays local to the parent. The world matrix is passed down for the cameras,
    // which need absolute positions.
    const Matrix world = poseMatrix(pose) * parentWorld;
    const std::string name = uniqueName(node.name, "node" + std::to_string(index), nodeNames_);
    // Read for mesh nodes too, so a malformed light index is refused there as well, although the
    // light itself is then left out with a note.
    const int light = punctualLight(node, index);

    TiXmlElement* element = nullptr;
    if (node.mesh >= 0) {
        const std::vector<std::string>& files = meshFiles(node.mesh);
        element = addChild(parent, "object");
        element->SetAttribute("name", name);
        element->SetAttribute("mesh", files.front());
        // A split mesh stays under one node: the first part sits on the object itself, and the
        // others become child objects inside it with names of their own and no pose element.
        for (std::size_t part = 1; part < files.size(); ++part) {
            TiXmlElement* extra = addChild(*element, "object");
            extra->SetAttribute(
                "name", uniqueName(name + "-part" + std::to_string(part), "part", nodeNames_));
            extra->SetAttribute("mesh", files[part]);
        }
        if (light >= 0) {
            note("node " + std::to_string(index) + ": a light on a mesh node was left out");
        }
    } else if (light >= 0) {
        if (static_cast<std::size_t>(light) >= model_.lights.size()) {
            refuse("node " + std::to_string(index) + " names a light that does not exist");
        }
        const tinygltf::Light& source = model_.lights[static_cast<std::size_t>(light)];
        std::vector<double> color = source.color;
        // Missing colour components count as 1, so a light without a colour is white.
        color.resize(3, 1.0);
        element = addChild(parent, "light");
        element->SetAttribute("name", name);
        addColor(*element, "diffuse", color[0], color[1], color[2], 1);
        addColor(*element, "specular", color[0], color[1], color[2], 1);
        note("light " + std::to_string(light) + " (" + source.type +
             "): its colour is kept; its kind, intensity and range are not in scene files");
    } else {
        element = addChild(parent, "dummy");
        element->SetAttribute("name", name);
    }
    // The node's transform belongs to the element itself, whichever of the three kinds it is.
    addPose(*element, pose);
    if (node.camera >= 0) {
        if (static_cast<std::size_t>(node.camera) >= model_.cameras.size()) {
            refuse("node " + std::to_string(index) + " names a camera that does not exist");
        }
        addCamera(node, name, world);
    }
    // Children receive this node's world matrix, so transforms accumulate from the root down.
    for (int child : node.children) {
        addNode(*element, child, world);
    }
}

// Walks the chosen scene and collects all output in memory. Meshes, materials and images are
// converted when a node first needs them, so whatever the scene does not reach produces no file.
void Converter::convert(const std::string& sceneName) {
    TiXmlDocument document;
    TiXmlElement* root = addChild(document, "scene");
    std::vector<int> roots;
    if (!model_.scenes.empty()) {
        // Without a default scene the first one is taken. A file with no scenes at all leaves the
        // list of roots empty and gives a scene without nodes.
        const std::size_t chosen =
            model_.defaultScene >= 0 ? static_cast<std::size_t>(model_.defaultScene) : 0;
        if (chosen >= model_.scenes.size()) {
            refuse("the default scene does not exist");
        }
        roots = model_.scenes[chosen].nodes;
    }
    for (int node : roots) {
        addNode(*root, node, Matrix());
    }
    // Cameras are added once the tree is complete, each followed by its target, in the order their
    // nodes were visited. The scene stores copies; the originals stay owned by cameras_.
    for (std::unique_ptr<TiXmlElement>& camera : cameras_) {
        root->InsertEndChild(*camera);
    }
    OutputFile file;
    // Named last, so it gives way to names already taken: for "car.gltf" with a material called
    // "car", the material gets "car.xml" and the scene "car_2.xml". Callers must therefore use
    // sceneFile and not derive the name themselves.
    file.name = uniqueName(sceneName, "scene", fileNames_, ".xml");
    file.bytes = documentText(document);
    result_.sceneFile = file.name;
    files_.push_back(std::move(file));
}

// Runs after the whole conversion, so a model that is refused there has written nothing. It is
// const because it leaves the converter's own lists alone, although it does add to the result it
// refers to.
void Converter::write(const fs::path& folder) const {
    std::error_code error;
    // An existing folder is not an error here; the error code is set only when the folder cannot
    // be made.
    fs::create_directories(folder, error);
    if (error) {
        refuse("cannot make the folder " + folder.string() + ": " + error.message());
    }
    for (const OutputFile& file : files_) {
        const fs::path path = folder / file.name;
        if (file.picture != nullptr) {
            if (IMG_SavePNG(file.picture.get(), path.string().c_str()) != 0) {
                refuse("cannot write " + path.string() + ": " + IMG_GetError());
            }
        } else {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
            // One test covers opening, writing and flushing, since a failure in any of them leaves
            // the stream in a failed state. The flush is needed because small files may still sit
            // in the buffer.
            if (!out.flush()) {
                refuse("cannot write " + path.string());
            }
        }
        // Recorded only after the file has been written, in the order of the output list.
        result_.files.push_back(file.name);
    }
}

} // namespace

// Reads, converts and writes in that order. Refusals from all three steps reach the caller as a
// std::string; on success the result holds the scene's file name, the files written and the notes
// on what was changed or left out.
ImportResult importGltf(const fs::path& input, const fs::path& outputFolder) {
    // Declared before the converter, which keeps references to it and to the result.
    const tinygltf::Model model = readModel(input);
    ImportResult result;
    Converter converter(model, result);
    converter.convert(input.stem().string());
    converter.write(outputFolder);
    return result;
}

} // namespace importer
