#include "java_threads.h"

#include <atomic>
#include <memory>

namespace javaThreads {
namespace {

struct Task {
    const std::function<void()>* fn;
    std::atomic<bool> done{false};
};

void JNICALL runTask(JNIEnv*, jclass, jlong task) {
    Task* t = reinterpret_cast<Task*>(static_cast<intptr_t>(task));
    (*t->fn)();
    t->done.store(true, std::memory_order_release);
}

jlong handleOf(Task& t) { return static_cast<jlong>(reinterpret_cast<intptr_t>(&t)); }

bool threw(JNIEnv* env) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionDescribe();
    env->ExceptionClear();
    return true;
}

} // namespace

jclass loadShim(JNIEnv* env, const std::string& jar, Loader loader, std::string& why) {
    if (env->PushLocalFrame(16) != JNI_OK) {
        why = "no local frame";
        return nullptr;
    }
    jclass result = nullptr;
    [&] {
        // Every call's exception is checked before the next call.
        const auto got = [&](auto value) { return !env->ExceptionCheck() && value; };
        jclass fileClass = env->FindClass("java/io/File");
        jclass uriClass = env->FindClass("java/net/URI");
        jclass urlClass = env->FindClass("java/net/URL");
        jclass loaderClass = env->FindClass("java/lang/ClassLoader");
        jclass urlLoaderClass = env->FindClass("java/net/URLClassLoader");
        if (!got(fileClass && uriClass && urlClass && loaderClass && urlLoaderClass)) return;
        jstring path = env->NewStringUTF(jar.c_str());
        if (!got(path)) return;
        jobject file = env->NewObject(fileClass, env->GetMethodID(fileClass, "<init>", "(Ljava/lang/String;)V"), path);
        if (!got(file)) return;
        jobject uri = env->CallObjectMethod(file, env->GetMethodID(fileClass, "toURI", "()Ljava/net/URI;"));
        if (!got(uri)) return;
        jobject url = env->CallObjectMethod(uri, env->GetMethodID(uriClass, "toURL", "()Ljava/net/URL;"));
        if (!got(url)) return;
        jobjectArray urls = env->NewObjectArray(1, urlClass, url);
        if (!got(urls)) return;
        const char* parentGetter = loader == Loader::delegating ? "getSystemClassLoader" : "getPlatformClassLoader";
        jobject parent = env->CallStaticObjectMethod(
            loaderClass, env->GetStaticMethodID(loaderClass, parentGetter, "()Ljava/lang/ClassLoader;"));
        if (!got(parent)) return;
        jobject classLoader = env->NewObject(
            urlLoaderClass, env->GetMethodID(urlLoaderClass, "<init>", "([Ljava/net/URL;Ljava/lang/ClassLoader;)V"),
            urls, parent);
        if (!got(classLoader)) return;
        jstring name = env->NewStringUTF("brivat.vantrel.javahost.Shim");
        if (!got(name)) return;
        jobject shim = env->CallObjectMethod(
            classLoader, env->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;"), name);
        if (!got(shim)) return;
        JNINativeMethod natives[] = {{const_cast<char*>("run"), const_cast<char*>("(J)V"),
                                      reinterpret_cast<void*>(&runTask)}};
        if (!got(env->RegisterNatives(static_cast<jclass>(shim), natives, 1) == JNI_OK)) return;
        result = static_cast<jclass>(env->NewGlobalRef(shim));
    }();
    if (threw(env)) why = "Java threw while loading the shim from " + jar;
    if (!result && why.empty()) why = "the shim could not be loaded from " + jar;
    env->PopLocalFrame(nullptr);
    return result;
}

bool runOnJavaThreads(JNIEnv* env, jclass shim, const std::vector<std::function<void()>>& tasks) {
    std::vector<std::unique_ptr<Task>> owned;
    std::vector<jlong> handles;
    for (const std::function<void()>& fn : tasks) {
        owned.push_back(std::make_unique<Task>());
        owned.back()->fn = &fn;
        handles.push_back(handleOf(*owned.back()));
    }
    jlongArray array = env->NewLongArray(static_cast<jsize>(handles.size()));
    if (!array) {
        threw(env);
        return false;
    }
    env->SetLongArrayRegion(array, 0, static_cast<jsize>(handles.size()), handles.data());
    const jmethodID run = env->GetStaticMethodID(shim, "runOnJavaThreads", "([J)V");
    if (run) env->CallStaticVoidMethod(shim, run, array);
    const bool ok = !threw(env) && run;
    env->DeleteLocalRef(array);
    bool allDone = true;
    for (const auto& t : owned) allDone = t->done.load(std::memory_order_acquire) && allDone;
    return ok && allDone;
}

bool runBelow(JNIEnv* env, jclass shim, const std::function<void()>& task) {
    Task t;
    t.fn = &task;
    const jmethodID run = env->GetStaticMethodID(shim, "runHere", "(J)V");
    if (run) env->CallStaticVoidMethod(shim, run, handleOf(t));
    return !threw(env) && run && t.done.load(std::memory_order_acquire);
}

} // namespace javaThreads
