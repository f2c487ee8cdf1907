#include "Gallery.h"
#include "ui/kit/Spinner.h"

namespace {

const qw::gallery::Registration spinner(QStringLiteral("kit-spinner"),
    {{QStringLiteral("spinning"), [] {
          auto w = std::make_unique<qw::kit::Spinner>(40);
          w->resize(64, 64);
          return std::unique_ptr<QWidget>(std::move(w));
      }}});

} // namespace
