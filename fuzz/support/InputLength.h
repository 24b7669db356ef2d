// libFuzzer's longest input for a target that reads no more than a given number of bytes: the
// target's LLVMFuzzerInitialize hands its flags here. libFuzzer reads its flags after that hook
// and a last -max_len wins over any before it (fuzz/run-all passes its own), so the search makes
// no input longer than the target reads; such inputs would each count as a run while testing
// nothing. Standard library only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace fuzzsupport {

inline void limitInputLength(int* argc, char*** argv, std::size_t bytes) {
    static std::string maxLen;
    static std::vector<char*> args;
    maxLen = "-max_len=" + std::to_string(bytes);
    args.assign(*argv, *argv + *argc);
    args.push_back(maxLen.data());
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size()) - 1;
    *argv = args.data();
}

} // namespace fuzzsupport
