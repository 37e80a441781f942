#ifndef BVFMU_BRIDGE_JAVA_RELEASE_H
#define BVFMU_BRIDGE_JAVA_RELEASE_H

// The Java release of a runtime, read before any VM of it runs: from a
// version text or from a Java home's release file. Shared by the companion
// and bvfmu-sim, which both choose a runtime to start.

#include <cctype>
#include <fstream>
#include <string>

// The major version of a version text: "17.0.2" gives 17, "1.8.0_392" gives 8.
// 0 when the text does not start with a number of at most three digits.
inline int javaMajorOf(const std::string& version) {
    const auto leadingNumber = [](const char* text) {
        int value = 0;
        for (int digits = 0; std::isdigit(static_cast<unsigned char>(text[digits])); ++digits) {
            if (digits == 3) return 0;
            value = value * 10 + (text[digits] - '0');
        }
        return value;
    };
    int major = leadingNumber(version.c_str());
    if (major == 1) {
        const size_t dot = version.find('.');
        if (dot != std::string::npos) major = leadingNumber(version.c_str() + dot + 1);
    }
    return major;
}

// JAVA_VERSION of a Java home's release file; 0 when unknown.
inline int javaReleaseOfHome(const std::string& home) {
    std::ifstream in(home + "/release");
    const std::string key = "JAVA_VERSION=";
    std::string line;
    for (int lines = 0; lines < 200 && std::getline(in, line); ++lines) {
        if (line.compare(0, key.size(), key) != 0) continue;
        size_t start = key.size();
        if (start < line.size() && line[start] == '"') ++start;
        return javaMajorOf(line.substr(start, 16));
    }
    return 0;
}

#endif
