#include "convert/copying_source.hpp"

namespace meltova::convert {

mpk::DecodeStatus CopyingSource::underflow() {
    // The window handed out last is the input's own: it has been read whole.
    input_->consume(input_->window().size());
    MELTOVA_MPK_TRY(input_->fill());
    const auto bytes = input_->window();
    if (Status status = copy_.write(bytes); !status.ok()) {
        written_ = std::move(status);
        return mpk::Error::io("the copy could not be written");
    }
    set_window(bytes);
    return {};
}

}  // namespace meltova::convert
