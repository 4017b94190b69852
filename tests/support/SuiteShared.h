#pragma once

// What the tests of one suite share (a bundle, a loopback server): made before the suite's first
// test and destroyed after its last, used like a pointer.
//
//   static void SetUpTestSuite() { bundle.make("board")->route("BoardList", address); }
//   static void TearDownTestSuite() { bundle.destroy(); }
//   inline static SuiteShared<TestBundle> bundle;

#include <memory>
#include <utility>

namespace pictavo::testing {

template <class T>
class SuiteShared {
  public:
    template <class... Args>
    T* make(Args&&... args) {
        object_ = std::make_unique<T>(std::forward<Args>(args)...);
        return object_.get();
    }
    void destroy() { object_.reset(); }

    T* get() const { return object_.get(); }
    T* operator->() const { return object_.get(); }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    std::unique_ptr<T> object_;
};

}  // namespace pictavo::testing
