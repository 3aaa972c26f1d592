#pragma once

#include "metrics/pileup_metrics.hpp"

namespace meltova::process::segment_stages {

// Where `process_region` puts a segment's finished records, one at a time in position order; the worker hands them
// on in parts, a test keeps them in one vector.
//
// Thread safety: belongs to the thread running the segment.
class RecordSink {
  public:
    virtual ~RecordSink() = default;
    virtual void add(metrics::PileupMetrics&& record) = 0;
};

}  // namespace meltova::process::segment_stages
