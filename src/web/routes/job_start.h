// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "web/fleet/web_jobs.h"
#include "web/http/http_reply.h"
#include "web/services.h"

// Starts `order` as the requesting user's job (one running job per user): 202 with the job,
// or 409 while their previous one runs (job_routes.cpp).
Reply start_job(Services& s, RequestContext& c, WebJobs::Order order);
