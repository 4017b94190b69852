#pragma once

// The URL-loading transport over libcurl: one engine thread drives every transfer with a curl multi
// handle; responses, data and finishes are delivered on the executor each caller names.

#include <memory>

#include "Platform/UrlLoading.h"

namespace platform::posix {

class CurlUrlLoader final : public UrlLoader {
  public:
    CurlUrlLoader();
    ~CurlUrlLoader() override;  // cancels what is in flight, without delivering anything more
    CurlUrlLoader(const CurlUrlLoader&) = delete;
    CurlUrlLoader& operator=(const CurlUrlLoader&) = delete;

    UrlTaskHandle startTransport(UrlRequest request, std::shared_ptr<UrlLoadingClient> client,
                                 std::shared_ptr<Executor> deliverOn) override;

    // Maps a libcurl result code to the URL-loading error it stands for (-1001 for a time-out, ...).
    static UrlError errorFor(int curlCode, const std::string& detail);

  private:
    class Engine;
    std::shared_ptr<Engine> engine_;
};

}  // namespace platform::posix
