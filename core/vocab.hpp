// The few vocabulary types the core needs, small and of its own: borrowed
// text (`Str`), an optional value (`Optional`), a borrowed run of values
// (`Slice`), a growable array (`Vec`) and owned text (`String`).
//
// Every clean build of a crate that uses corvane compiles the core, which
// therefore includes no standard header (ARCHITECTURE.md, "Compile cost").
// The in-process host, the command line and the tests keep the standard
// library: these types convert from and to its strings, views and vectors at
// the core's API.
#pragma once

#include "base.hpp"

namespace corvane {

namespace vocab_detail {
// The few type traits the core needs, from the compilers' builtins:
// <type_traits> was the largest header left in the core, half of what each
// unit of a clean build read.
template <class T> struct RemoveReference { using type = T; };
template <class T> struct RemoveReference<T&> { using type = T; };
template <class T> struct RemoveReference<T&&> { using type = T; };
template <class T> struct RemoveCv { using type = T; };
template <class T> struct RemoveCv<const T> { using type = T; };
template <class T> struct RemoveCv<volatile T> { using type = T; };
template <class T> struct RemoveCv<const volatile T> { using type = T; };
template <class T> using remove_reference_t = typename RemoveReference<T>::type;
template <class T> using remove_cvref_t = typename RemoveCv<remove_reference_t<T>>::type;

template <class A, class B> inline constexpr bool is_same_v = false;
template <class A> inline constexpr bool is_same_v<A, A> = true;
template <class T, class... Args> inline constexpr bool is_constructible_v = __is_constructible(T, Args...);
template <class T> inline constexpr bool is_trivially_copyable_v = __is_trivially_copyable(T);

template <bool B, class T = int> struct EnableIf {};
template <class T> struct EnableIf<true, T> { using type = T; };
// A template's condition, as a defaulted `int` parameter:
// `template <class S, enable_if_t<is_text_v<S>> = 0>`.
template <bool B> using enable_if_t = typename EnableIf<B>::type;

template <class T> T&& declval() noexcept;
template <class...> struct MakeVoid { using type = void; };
// `void` when every type is well-formed: the partial specialisations below
// match only then.
template <class... T> using void_t = typename MakeVoid<T...>::type;

// Whether a `From` converts implicitly to a `To`.
template <class To> void take(To);
template <class From, class To, class = void> inline constexpr bool is_convertible_v = false;
template <class From, class To>
inline constexpr bool is_convertible_v<From, To, decltype(take<To>(declval<From>()))> = true;

constexpr bool is_constant_evaluated() { return __builtin_is_constant_evaluated(); }
} // namespace vocab_detail

// std::move and std::forward of the core's own: <utility> alone takes the
// compiler longer to read than a file of the core. Called qualified, so that
// argument-dependent lookup cannot also find the standard ones. Inlined
// even at -Og, which otherwise leaves a call of one where an inlined
// function (a vector's push) names it.
template <class T> CORVANE_INLINE constexpr vocab_detail::remove_reference_t<T>&& move(T&& value) noexcept {
    return static_cast<vocab_detail::remove_reference_t<T>&&>(value);
}
template <class T> CORVANE_INLINE constexpr T&& forward(vocab_detail::remove_reference_t<T>& value) noexcept {
    return static_cast<T&&>(value);
}
template <class T> CORVANE_INLINE constexpr T&& forward(vocab_detail::remove_reference_t<T>&& value) noexcept {
    return static_cast<T&&>(value);
}

namespace vocab_detail {
// A type whose data() converts to a `P` and whose size() to a count.
template <class S, class P, class = void> inline constexpr bool has_data_v = false;
template <class S, class P>
inline constexpr bool has_data_v<S, P, void_t<decltype(declval<S&>().data()), decltype(declval<S&>().size())>> =
    is_convertible_v<decltype(declval<S&>().data()), P>&& is_convertible_v<decltype(declval<S&>().size()), size_t>;
// A type whose data() is a char pointer and whose size() a count.
template <class S> inline constexpr bool is_text_v = has_data_v<const S, const char*>;
// A type made from a pointer and a length, as std::string_view and
// std::string are.
template <class S> inline constexpr bool is_from_text_v = is_constructible_v<S, const char*, size_t>;
} // namespace vocab_detail

class String;
class Str;
constexpr bool operator==(Str a, Str b);

// UTF-8 text borrowed from whoever owns it, as std::string_view.
class Str {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    constexpr Str() = default;
    constexpr Str(const char* ptr, size_t len) : ptr_(ptr), len_(len) {}
    constexpr Str(const char* text) : ptr_(text), len_(length(text)) {}
    template <class S, vocab_detail::enable_if_t<vocab_detail::is_text_v<S> && !vocab_detail::is_same_v<S, Str>> = 0>
    constexpr Str(const S& text) : ptr_(text.data()), len_(text.size()) {}

    // To std::string_view or std::string, for the callers that keep them.
    template <class S, vocab_detail::enable_if_t<vocab_detail::is_from_text_v<S> && !vocab_detail::is_same_v<S, Str> &&
                                                 !vocab_detail::is_same_v<S, String>> = 0>
    constexpr operator S() const {
        return S(ptr_, len_);
    }

    constexpr const char* data() const { return ptr_; }
    constexpr size_t size() const { return len_; }
    constexpr bool empty() const { return len_ == 0; }
    constexpr const char* begin() const { return ptr_; }
    constexpr const char* end() const { return ptr_ + len_; }
    constexpr char operator[](size_t i) const {
        CORVANE_ASSERT(i < len_);
        return ptr_[i];
    }
    constexpr char front() const {
        CORVANE_ASSERT(len_ > 0);
        return ptr_[0];
    }
    constexpr char back() const {
        CORVANE_ASSERT(len_ > 0);
        return ptr_[len_ - 1];
    }

    constexpr Str substr(size_t pos, size_t count = npos) const {
        if (pos > len_) pos = len_;
        if (count > len_ - pos) count = len_ - pos;
        return Str(ptr_ + pos, count);
    }
    constexpr void remove_prefix(size_t n) {
        CORVANE_ASSERT(n <= len_);
        ptr_ += n;
        len_ -= n;
    }
    constexpr void remove_suffix(size_t n) {
        CORVANE_ASSERT(n <= len_);
        len_ -= n;
    }
    constexpr size_t find(char c) const {
        for (size_t i = 0; i < len_; ++i)
            if (ptr_[i] == c) return i;
        return npos;
    }
    constexpr bool starts_with(Str prefix) const { return len_ >= prefix.len_ && substr(0, prefix.len_) == prefix; }
    constexpr bool starts_with(char c) const { return len_ > 0 && ptr_[0] == c; }

private:
    static constexpr size_t length(const char* text) {
        // The compiler's own strlen folds for a literal, as keywords are.
        if (!vocab_detail::is_constant_evaluated()) return c_string_length(text);
        size_t n = 0;
        while (text[n] != '\0')
            ++n;
        return n;
    }

    const char* ptr_ = nullptr;
    size_t len_ = 0;
};

// Also for String, and for the standard strings of the core's callers.
constexpr bool operator==(Str a, Str b) {
    if (a.size() != b.size()) return false;
    if (!vocab_detail::is_constant_evaluated())
        return a.size() == 0 || compare_bytes(a.data(), b.data(), a.size()) == 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}
constexpr bool operator!=(Str a, Str b) { return !(a == b); }

// What an empty Optional is made from and compared with.
struct None {
    explicit constexpr None(int) {}
};
inline constexpr None none{0};

namespace vocab_detail {
// std::optional<T>, for the callers that keep it.
template <class O, class T, class = void> inline constexpr bool is_optional_of_v = false;
template <class O, class T>
inline constexpr bool
    is_optional_of_v<O, T,
                     void_t<typename O::value_type, decltype(declval<O&>().has_value()), decltype(*declval<O&>()),
                            decltype(declval<O&>().emplace(declval<const T&>()))>> =
        is_same_v<typename O::value_type, T>;

// The value's storage: for plain values a default one beside the flag, so
// that optional dates and versions are computed at compile time by every
// supported compiler; a union for the rest.
template <class T, bool = vocab_detail::is_trivially_copyable_v<T>&& vocab_detail::is_constructible_v<T>>
struct OptionalStorage {
    union {
        char empty_;
        T value_;
    };
    bool has_ = false;
    constexpr OptionalStorage() : empty_(0) {}
    OptionalStorage(const OptionalStorage& other) : empty_(0) {
        if (other.has_) emplace(other.value_);
    }
    OptionalStorage(OptionalStorage&& other) noexcept : empty_(0) {
        if (other.has_) emplace(corvane::move(other.value_));
    }
    OptionalStorage& operator=(const OptionalStorage& other) {
        if (this != &other) {
            reset();
            if (other.has_) emplace(other.value_);
        }
        return *this;
    }
    OptionalStorage& operator=(OptionalStorage&& other) noexcept {
        if (this != &other) {
            reset();
            if (other.has_) emplace(corvane::move(other.value_));
        }
        return *this;
    }
    ~OptionalStorage() { reset(); }
    template <class... A> void emplace(A&&... args) {
        ::new (static_cast<void*>(&value_), place) T(corvane::forward<A>(args)...);
        has_ = true;
    }
    void reset() {
        if (has_) value_.~T();
        has_ = false;
    }
};
template <class T> struct OptionalStorage<T, true> {
    T value_{};
    bool has_ = false;
    template <class... A> constexpr void emplace(A&&... args) {
        value_ = T(corvane::forward<A>(args)...);
        has_ = true;
    }
    constexpr void reset() { has_ = false; }
};
} // namespace vocab_detail

// A value or nothing, as std::optional.
template <class T> class Optional : vocab_detail::OptionalStorage<T> {
    using Base = vocab_detail::OptionalStorage<T>;

public:
    using value_type = T;

    constexpr Optional() = default;
    constexpr Optional(None) {}
    template <class U = T,
              vocab_detail::enable_if_t<vocab_detail::is_constructible_v<T, U&&> &&
                                        !vocab_detail::is_same_v<vocab_detail::remove_cvref_t<U>, Optional> &&
                                        !vocab_detail::is_same_v<vocab_detail::remove_cvref_t<U>, None>> = 0>
    constexpr Optional(U&& value) {
        this->emplace(corvane::forward<U>(value));
    }

    template <class O, vocab_detail::enable_if_t<vocab_detail::is_optional_of_v<O, T> &&
                                                 !vocab_detail::is_same_v<O, Optional>> = 0>
    Optional(const O& other) {
        if (other.has_value()) this->emplace(*other);
    }
    template <class O, vocab_detail::enable_if_t<vocab_detail::is_optional_of_v<O, T> &&
                                                 !vocab_detail::is_same_v<O, Optional>> = 0>
    operator O() const {
        O other;
        if (this->has_) other.emplace(this->value_);
        return other;
    }

    constexpr bool has_value() const { return this->has_; }
    constexpr explicit operator bool() const { return this->has_; }
    constexpr T& operator*() & {
        CORVANE_ASSERT(this->has_);
        return this->value_;
    }
    constexpr const T& operator*() const& {
        CORVANE_ASSERT(this->has_);
        return this->value_;
    }
    constexpr T&& operator*() && {
        CORVANE_ASSERT(this->has_);
        return corvane::move(this->value_);
    }
    constexpr T* operator->() {
        CORVANE_ASSERT(this->has_);
        return &this->value_;
    }
    constexpr const T* operator->() const {
        CORVANE_ASSERT(this->has_);
        return &this->value_;
    }
    constexpr T value_or(T fallback) const {
        if (this->has_) return this->value_;
        return fallback;
    }
    using Base::emplace;
    using Base::reset;

    friend constexpr bool operator==(const Optional& a, const Optional& b) {
        if (a.has_ != b.has_) return false;
        return !a.has_ || a.value_ == b.value_;
    }
    friend constexpr bool operator!=(const Optional& a, const Optional& b) { return !(a == b); }
    friend constexpr bool operator==(const Optional& a, None) { return !a.has_; }
    friend constexpr bool operator!=(const Optional& a, None) { return a.has_; }
};

// A run of values that someone else owns, as std::span.
template <class T> class Slice {
public:
    constexpr Slice() = default;
    constexpr Slice(T* ptr, size_t len) : ptr_(ptr), len_(len) {}
    // From std::vector, std::span and the like.
    template <class C, vocab_detail::enable_if_t<!vocab_detail::is_same_v<vocab_detail::remove_cvref_t<C>, Slice> &&
                                                 vocab_detail::has_data_v<C, T*>> = 0>
    constexpr Slice(C& c) : ptr_(c.data()), len_(c.size()) {}

    constexpr T* data() const { return ptr_; }
    constexpr size_t size() const { return len_; }
    constexpr bool empty() const { return len_ == 0; }
    constexpr T* begin() const { return ptr_; }
    constexpr T* end() const { return ptr_ + len_; }
    constexpr T& operator[](size_t i) const {
        CORVANE_ASSERT(i < len_);
        return ptr_[i];
    }
    constexpr T& front() const {
        CORVANE_ASSERT(len_ > 0);
        return ptr_[0];
    }
    constexpr T& back() const {
        CORVANE_ASSERT(len_ > 0);
        return ptr_[len_ - 1];
    }

private:
    T* ptr_ = nullptr;
    size_t len_ = 0;
};

namespace vocab_detail {
// The storage of every Vec of plain (trivially copyable) values and of every
// String, compiled once for all of them rather than once per type of value
// in each file: a clean build compiles the core's code and little else.
// `size` is one value's, in bytes; lengths and capacities count values.

// Storage for `cap` values holding the `len` of `ptr`, whose storage for
// `old_cap` it frees.
void* reserve_plain(void* ptr, size_t len, size_t old_cap, size_t cap, size_t size, size_t align);
// Appends the value at `value`, which may be one of the vector's own, and
// gives its place: the storage grows by doubling, from 4.
void* push_plain(void*& ptr, size_t& len, size_t& cap, const void* value, size_t size, size_t align);
// Appends the `count` values at `first`, which may be among the vector's own.
void append_plain(void*& ptr, size_t& len, size_t& cap, const void* first, size_t count, size_t size, size_t align);
} // namespace vocab_detail

// A growable array that owns its values, as std::vector.
//
// Each operation on plain values is inlined into its caller as a call of
// the one storage above, so that no vector of plain values has a function
// of its own in the object: such functions, a handful per type of value,
// were a sixth of the functions the C++ compiler generated for the core.
// The values that own something (expressions, frames of the parsers) keep
// out-of-line bodies per type, behind the same inlined entry points.
template <class T> class Vec {
    static constexpr bool plain = vocab_detail::is_trivially_copyable_v<T>;

public:
    using value_type = T;

    Vec() = default;
    CORVANE_INLINE Vec(const Vec& other) { append(other.begin(), other.end()); }
    CORVANE_INLINE Vec(Vec&& other) noexcept : ptr_(other.ptr_), len_(other.len_), cap_(other.cap_) { other.forget(); }
    CORVANE_INLINE Vec& operator=(const Vec& other) {
        if (this != &other) {
            clear();
            append(other.begin(), other.end());
        }
        return *this;
    }
    CORVANE_INLINE Vec& operator=(Vec&& other) noexcept {
        if (this != &other) {
            if (ptr_ != nullptr) release();
            ptr_ = other.ptr_;
            len_ = other.len_;
            cap_ = other.cap_;
            other.forget();
        }
        return *this;
    }
    CORVANE_INLINE ~Vec() {
        if (ptr_ != nullptr) release();
    }

    T* data() { return ptr_; }
    const T* data() const { return ptr_; }
    size_t size() const { return len_; }
    CORVANE_INLINE bool empty() const { return len_ == 0; }
    T* begin() { return ptr_; }
    T* end() { return ptr_ + len_; }
    const T* begin() const { return ptr_; }
    const T* end() const { return ptr_ + len_; }
    T& operator[](size_t i) {
        CORVANE_ASSERT(i < len_);
        return ptr_[i];
    }
    const T& operator[](size_t i) const {
        CORVANE_ASSERT(i < len_);
        return ptr_[i];
    }
    T& front() {
        CORVANE_ASSERT(len_ > 0);
        return ptr_[0];
    }
    const T& front() const {
        CORVANE_ASSERT(len_ > 0);
        return ptr_[0];
    }
    T& back() {
        CORVANE_ASSERT(len_ > 0);
        return ptr_[len_ - 1];
    }
    const T& back() const {
        CORVANE_ASSERT(len_ > 0);
        return ptr_[len_ - 1];
    }

    CORVANE_INLINE void reserve(size_t cap) {
        if (cap <= cap_) return;
        if constexpr (plain) {
            ptr_ = static_cast<T*>(vocab_detail::reserve_plain(ptr_, len_, cap_, cap, sizeof(T), alignof(T)));
            cap_ = cap;
        } else {
            move_to(static_cast<T*>(allocate(array_bytes(cap, sizeof(T)), alignof(T))), cap);
        }
    }
    // The arguments may be, or refer to, values of this vector: when it
    // grows, the new value is made before the old storage goes.
    template <class... A> CORVANE_INLINE T& emplace_back(A&&... args) {
        if constexpr (plain) {
            // A copy is cheap, and the plain storage grows in one place.
            T value(corvane::forward<A>(args)...);
            void* ptr = ptr_;
            void* slot = vocab_detail::push_plain(ptr, len_, cap_, &value, sizeof(T), alignof(T));
            ptr_ = static_cast<T*>(ptr);
            return *static_cast<T*>(slot);
        } else {
            return emplace_owned(corvane::forward<A>(args)...);
        }
    }
    CORVANE_INLINE void push_back(const T& value) { emplace_back(value); }
    CORVANE_INLINE void push_back(T&& value) { emplace_back(corvane::move(value)); }
    CORVANE_INLINE void pop_back() {
        CORVANE_ASSERT(len_ > 0);
        --len_;
        if constexpr (!plain) ptr_[len_].~T();
    }
    CORVANE_INLINE void clear() {
        if constexpr (plain)
            len_ = 0;
        else
            destroy_values();
    }
    // The values may be among this vector's own.
    CORVANE_INLINE void append(const T* first, const T* last) {
        if constexpr (plain) {
            void* ptr = ptr_;
            vocab_detail::append_plain(ptr, len_, cap_, first, static_cast<size_t>(last - first), sizeof(T),
                                       alignof(T));
            ptr_ = static_cast<T*>(ptr);
        } else {
            append_owned(first, last);
        }
    }

private:
    template <class... A> T& emplace_owned(A&&... args) {
        if (len_ != cap_) {
            T* slot = ::new (static_cast<void*>(ptr_ + len_), place) T(corvane::forward<A>(args)...);
            ++len_;
            return *slot;
        }
        size_t cap = cap_ == 0 ? 4 : checked_sum(cap_, cap_);
        T* grown = static_cast<T*>(allocate(array_bytes(cap, sizeof(T)), alignof(T)));
        T* slot = ::new (static_cast<void*>(grown + len_), place) T(corvane::forward<A>(args)...);
        move_to(grown, cap);
        ++len_;
        return *slot;
    }
    void append_owned(const T* first, const T* last) {
        Vec copies;
        copies.reserve(static_cast<size_t>(last - first));
        for (; first != last; ++first)
            copies.emplace_back(*first);
        reserve(checked_sum(len_, copies.len_));
        for (T& value : copies)
            emplace_back(corvane::move(value));
    }
    void destroy_values() {
        while (len_ > 0)
            ptr_[--len_].~T();
    }
    // Moves the values into `grown`, of `cap` values, which takes the old
    // storage's place.
    void move_to(T* grown, size_t cap) {
        for (size_t i = 0; i < len_; ++i) {
            ::new (static_cast<void*>(grown + i), place) T(corvane::move(ptr_[i]));
            ptr_[i].~T();
        }
        if (ptr_ != nullptr) deallocate(ptr_, cap_ * sizeof(T), alignof(T));
        ptr_ = grown;
        cap_ = cap;
    }

    // Leaves the values to whoever took the pointer.
    CORVANE_INLINE void forget() {
        ptr_ = nullptr;
        len_ = 0;
        cap_ = 0;
    }
    // Frees the storage, which is there; the values first, when they own
    // something.
    CORVANE_INLINE void release() {
        if constexpr (plain)
            deallocate(ptr_, cap_ * sizeof(T), alignof(T));
        else
            release_owned();
    }
    void release_owned() {
        destroy_values();
        deallocate(ptr_, cap_ * sizeof(T), alignof(T));
    }

    T* ptr_ = nullptr;
    size_t len_ = 0;
    size_t cap_ = 0;
};

// UTF-8 text of its own: the messages of errors.
class String {
public:
    String() = default;
    String(Str text);
    String(const char* text) : String(Str(text)) {}
    template <class S, vocab_detail::enable_if_t<vocab_detail::is_text_v<S> && !vocab_detail::is_same_v<S, Str> &&
                                                 !vocab_detail::is_same_v<S, String>> = 0>
    String(const S& text) : String(Str(text)) {}
    String(const String& other) = default;
    String(String&& other) noexcept = default;
    String& operator=(const String& other) = default;
    String& operator=(String&& other) noexcept = default;
    // Out of line: otherwise each unity unit that drops a string compiles a
    // copy of the destructor.
    ~String();

    // To std::string, for the callers that keep it.
    template <class S, vocab_detail::enable_if_t<vocab_detail::is_from_text_v<S> && !vocab_detail::is_same_v<S, Str> &&
                                                 !vocab_detail::is_same_v<S, String>> = 0>
    operator S() const {
        return S(data(), size());
    }

    const char* data() const { return chars_.data(); }
    size_t size() const { return chars_.size(); }
    bool empty() const { return chars_.empty(); }
    const char* begin() const { return chars_.begin(); }
    const char* end() const { return chars_.end(); }

    // The text may be part of this string.
    String& append(Str text);
    String& operator+=(Str text) { return append(text); }
    String& operator+=(char c);

private:
    Vec<char> chars_;
};

String operator+(Str a, Str b);

} // namespace corvane
