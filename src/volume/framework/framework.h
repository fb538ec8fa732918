// The mesher framework through which the volume kernel meets its callers: reference-counted objects, meshes seen
// through containers of values, messages and the mesher interface. The kernel relies only on what is declared here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Framework statuses. Both failures are negative as signed 32-bit values, and callers test the sign.
using QARMshStatus = int32_t;
constexpr QARMshStatus kQARMshOk = 0;
constexpr QARMshStatus kQARMshFail = static_cast<int32_t>(0x80004005u);
constexpr QARMshStatus kQARMshOutOfMemory = static_cast<int32_t>(0x8007000Eu);

// Element type codes: each linear code is followed by its second-order code; 0 is no element.
enum QARMshElementType : int32_t {
  kQARMshNoElement = 0,
  kQARMshEdge = 1,
  kQARMshEdge3 = 2,
  kQARMshTriangle = 3,
  kQARMshTriangle6 = 4,
  kQARMshQuadrangle = 5,
  kQARMshQuadrangle9 = 6,
  kQARMshTetrahedron = 7,
  kQARMshTetrahedron10 = 8,
  kQARMshHexahedron = 9,
  kQARMshHexahedron27 = 10,
  kQARMshPrism = 11,
  kQARMshPrism18 = 12,
  kQARMshPyramid = 13,
  kQARMshPyramid14 = 14,
};

// Nodes of an element of the given code; 0 for a code outside 1..14.
int QARMshNodeCount(int32_t code);

constexpr int kQARMshMaxNodes = 27;

// Base of every object handed between framework users. Starts with one reference; Release drops it and destroys the
// object with the last one, after which the releaser must not touch it. Objects are allocated with new.
class QARMshBase {
 public:
  QARMshBase() = default;
  QARMshBase(const QARMshBase&) = delete;
  QARMshBase& operator=(const QARMshBase&) = delete;
  virtual ~QARMshBase() = default;

  void AddReference() { ++references_; }
  void Release();

 private:
  int references_ = 1;
};

// Releases a framework object when it goes out of scope; null is allowed.
template <class T>
class QARMshHeld {
 public:
  explicit QARMshHeld(T* object = nullptr) : object_(object) {}
  QARMshHeld(const QARMshHeld&) = delete;
  QARMshHeld& operator=(const QARMshHeld&) = delete;
  ~QARMshHeld() {
    if (object_) object_->Release();
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset(T* object) {
    if (object_) object_->Release();
    object_ = object;
  }
  T* release() {
    T* object = object_;
    object_ = nullptr;
    return object;
  }

 private:
  T* object_;
};

class QARMshMeshContainer;

// A position in a container: only the value is compared. Positions start at 1; 0 is the null position.
struct QARMshIndex {
  int32_t value = 0;
  const QARMshMeshContainer* container = nullptr;

  friend bool operator==(const QARMshIndex& a, const QARMshIndex& b) { return a.value == b.value; }
  friend bool operator!=(const QARMshIndex& a, const QARMshIndex& b) { return a.value != b.value; }
};

struct QARMshVertex {
  int32_t number = 0;
  double x = 0, y = 0, z = 0;
  int32_t tag = 0;
};

// Orientation 0 (none), 1 or 2 (the two sides).
struct QARMshElement {
  int32_t type = kQARMshNoElement;
  int32_t orientation = 0;
  int32_t number = 0;
  int32_t tag = 0;
  int32_t nodes[kQARMshMaxNodes] = {};

  int NodeCount() const { return QARMshNodeCount(type); }
  const int32_t* NodesEnd() const { return nodes + NodeCount(); }
};

// A topological value: a number, a tag and a referenced container of its entities (released with the value).
struct QARMshTopoValue {
  int32_t number = 0;
  int32_t tag = 0;
  QARMshMeshContainer* entities = nullptr;

  QARMshTopoValue() = default;
  QARMshTopoValue(const QARMshTopoValue&) = delete;
  QARMshTopoValue& operator=(const QARMshTopoValue&) = delete;
  QARMshTopoValue(QARMshTopoValue&& other) noexcept;
  QARMshTopoValue& operator=(QARMshTopoValue&& other) noexcept;
  ~QARMshTopoValue();
};

struct QARMshTopoDomain : QARMshTopoValue {};
struct QARMshTopoFace : QARMshTopoValue {};
struct QARMshTopoEdge : QARMshTopoValue {};
struct QARMshTopoVertex : QARMshTopoValue {};

// A container of one kind of value. Walk: Begin, then Get and Next until End.
class QARMshMeshContainer : public QARMshBase {
 public:
  virtual QARMshIndex Begin() const = 0;
  virtual QARMshIndex Null() const { return {0, this}; }
  virtual QARMshIndex End() const = 0;
  virtual QARMshIndex NullIndex() const { return {0, this}; }
  // Number of values from Begin to End; may walk them.
  virtual int32_t Size() const = 0;
  // A container holds one kind; the other Gets leave an invalid value (number or type 0).
  virtual void Get(QARMshIndex at, QARMshVertex& value) const { value = {}; (void)at; }
  virtual void Get(QARMshIndex at, QARMshElement& value) const { value = {}; (void)at; }
  virtual void Get(QARMshIndex at, QARMshTopoValue& value) const { value = QARMshTopoValue(); (void)at; }
  virtual QARMshIndex Next(QARMshIndex at) const { return {at.value + 1, this}; }
  // A new container over the same entities, or null when it cannot be copied.
  virtual QARMshMeshContainer* Copy() const { return nullptr; }
};

// Composite tags: the count of base tags of a composite tag and the k-th of them (k from 1); 0 when unknown.
class QARMshTagSystem : public QARMshBase {
 public:
  virtual int32_t BaseTagCount(int32_t tag) const = 0;
  virtual int32_t BaseTag(int32_t tag, int32_t k) const = 0;
};

// A mesh as containers. Each New returns a new object, or null when the mesh has no entities of that kind.
class QARIMshMesh : public QARMshBase {
 public:
  virtual QARMshMeshContainer* NewVerticesContainer() const = 0;
  virtual QARMshMeshContainer* NewElementsContainer() const = 0;
  virtual QARMshMeshContainer* NewDomainsContainer() const = 0;
  virtual QARMshMeshContainer* NewTopoFacesContainer() const { return nullptr; }
  virtual QARMshMeshContainer* NewTopoEdgesContainer() const { return nullptr; }
  virtual QARMshMeshContainer* NewTopoVerticesContainer() const { return nullptr; }
  virtual QARMshTagSystem* NewTagSystem() const { return nullptr; }
};

enum QARMshSeverity : int32_t { kQARMshInformation = 0, kQARMshWarning = 1, kQARMshError = 2 };

// A message of a mesher. The description stays alive until the message is destroyed.
class QARMshMessage {
 public:
  QARMshMessage() = default;
  ~QARMshMessage() = default;

  void SetOrigin(int32_t origin) { origin_ = origin; }
  void SetCode(int32_t code) { code_ = code; }
  void SetDescription(const char* text);
  void SetSeverity(int32_t severity) { severity_ = severity; }
  void SetAttachedData(int32_t count, const int32_t* integers);
  void SetAttachedData(int32_t count, const double* reals);

  const char* GetDescription() const { return description_.c_str(); }
  int32_t GetAttachedData(const int32_t*& integers) const;
  int32_t GetAttachedData(const double*& reals) const;
  int32_t Severity() const { return severity_; }
  int32_t Origin() const { return origin_; }
  int32_t Code() const { return code_; }

 private:
  int32_t origin_ = 0, code_ = 0, severity_ = 0;
  std::string description_;
  std::vector<int32_t> integers_;
  std::vector<double> reals_;
};

// The mesher interface. InterruptCallback answers 0 to go on; the kernel treats 1 and 2 as a request to stop.
class QARIMshMesher {
 public:
  QARIMshMesher() = default;
  QARIMshMesher(const QARIMshMesher&) = delete;
  QARIMshMesher& operator=(const QARIMshMesher&) = delete;
  virtual ~QARIMshMesher() = default;

  virtual void MessageCallback(const QARMshMessage& message) { (void)message; }
  virtual int InterruptCallback() { return 0; }
};
