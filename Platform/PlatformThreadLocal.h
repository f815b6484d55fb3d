#pragma once

// One thread-local slot: a pointer per thread, null until set.
class PlatformThreadLocal {
public:
    // Answers null when the system has no slot left.
    static PlatformThreadLocal* allocate();
    ~PlatformThreadLocal();

    void* get() const;
    void set(void* value);

private:
    PlatformThreadLocal() = default;
    unsigned int _key = 0;
};
