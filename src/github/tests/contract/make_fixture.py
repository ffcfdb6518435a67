#!/usr/bin/env python3
"""Extracts what the contract check needs of GitHub's REST description.

usage: make_fixture.py OPENAPI_TGZ OUT_JSON

Reads generated/api.github.com.json out of the npm package
@octokit/openapi@24.0.0 (its tarball, as `npm pack` fetches it) and writes,
for every operation the client calls, the JSON schema of its request body
(references resolved) and the example bodies of its success replies. Run
once; the output is kept beside this script.
"""
import json
import sys
import tarfile

OPERATIONS = [
    ("GET", "/user", "User"),
    ("GET", "/repos/{owner}/{repo}/commits/{ref}/check-runs", "CheckRuns"),
    ("GET", "/repos/{owner}/{repo}/commits/{ref}/status", "CombinedStatus"),
    ("GET", "/repos/{owner}/{repo}/check-runs/{check_run_id}/annotations", "[Annotation]"),
    ("GET", "/repos/{owner}/{repo}/actions/jobs/{job_id}/logs", ""),
    ("POST", "/repos/{owner}/{repo}/actions/jobs/{job_id}/rerun", ""),
    ("POST", "/repos/{owner}/{repo}/check-runs/{check_run_id}/rerequest", ""),
    ("GET", "/repos/{owner}/{repo}/pulls/{pull_number}", "PullRequest"),
    ("GET", "/repos/{owner}/{repo}/pulls", "[PullRequest]"),
    ("GET", "/repos/{owner}/{repo}/pulls/{pull_number}/files", "[PullFile]"),
    ("GET", "/repos/{owner}/{repo}/pulls/{pull_number}/commits", "[Commit]"),
    ("GET", "/repos/{owner}/{repo}/compare/{basehead}", "Compared"),
    ("GET", "/repos/{owner}/{repo}/pulls/{pull_number}/reviews", "[Review]"),
    ("GET", "/repos/{owner}/{repo}/pulls/{pull_number}/comments", "[ReviewComment]"),
    ("GET", "/repos/{owner}/{repo}/pulls/{pull_number}/reviews/{review_id}/comments", "[ReviewComment]"),
    ("GET", "/repos/{owner}/{repo}/issues/{issue_number}/comments", "[IssueComment]"),
    ("POST", "/repos/{owner}/{repo}/pulls/{pull_number}/reviews", "Review"),
    ("POST", "/repos/{owner}/{repo}/pulls/{pull_number}/comments", "ReviewComment"),
    ("POST", "/repos/{owner}/{repo}/pulls/{pull_number}/comments/{comment_id}/replies", "ReviewComment"),
    ("POST", "/repos/{owner}/{repo}/issues/{issue_number}/comments", "IssueComment"),
    ("PATCH", "/repos/{owner}/{repo}/issues/comments/{comment_id}", "IssueComment"),
    ("GET", "/repos/{owner}/{repo}/issues/comments/{comment_id}", "IssueComment"),
    ("POST", "/repos/{owner}/{repo}/pulls", "PullRequest"),
    ("PUT", "/repos/{owner}/{repo}/pulls/{pull_number}/merge", "json"),
    ("PUT", "/repos/{owner}/{repo}/pulls/{pull_number}/update-branch", "json"),
    ("GET", "/repos/{owner}/{repo}", "Repository"),
    ("GET", "/repos/{owner}/{repo}/git/ref/{ref}", "json"),
    ("POST", "/repos/{owner}/{repo}/git/refs", "json"),
    ("GET", "/repos/{owner}/{repo}/contents/{path}", "json"),
    ("PUT", "/repos/{owner}/{repo}/contents/{path}", "json"),
    ("GET", "/repos/{owner}/{repo}/issues", "[Issue]"),
    ("GET", "/repos/{owner}/{repo}/issues/{issue_number}", "Issue"),
    ("POST", "/repos/{owner}/{repo}/issues", "Issue"),
    ("PATCH", "/repos/{owner}/{repo}/issues/{issue_number}", "Issue"),
    ("GET", "/repos/{owner}/{repo}/assignees", "[User]"),
    ("GET", "/search/issues", "Reply"),
]


def elided(value):
    """Whether an example stands for its items with "..." (no real reply)."""
    if isinstance(value, dict):
        return any(elided(v) for v in value.values())
    if isinstance(value, list):
        return any(v == "..." or elided(v) for v in value)
    return False


def main():
    tgz, out = sys.argv[1:]
    with tarfile.open(tgz) as archive:
        description = json.load(archive.extractfile("package/generated/api.github.com.json"))

    def deref(node, seen=()):
        if isinstance(node, dict):
            if "$ref" in node:
                ref = node["$ref"]
                if ref in seen:
                    return {}
                target = description
                for part in ref.lstrip("#/").split("/"):
                    target = target[part]
                return deref(target, seen + (ref,))
            return {k: deref(v, seen) for k, v in node.items()}
        if isinstance(node, list):
            return [deref(v, seen) for v in node]
        return node

    operations = []
    for method, path, record in OPERATIONS:
        op = description["paths"][path][method.lower()]
        body = op.get("requestBody", {})
        if "$ref" in body:
            body = deref(body)
        schema = body.get("content", {}).get("application/json", {}).get("schema")
        examples = []
        for status, reply in sorted(op.get("responses", {}).items()):
            if not status.startswith("2"):
                continue
            reply = deref(reply)
            content = reply.get("content", {}).get("application/json", {})
            for example in content.get("examples", {}).values():
                if "value" in example and not elided(example["value"]):
                    examples.append(example["value"])
            if "example" in content:
                examples.append(content["example"])
        operations.append({
            "method": method,
            "path": path,
            "operation": op.get("operationId"),
            "record": record,
            "request_schema": deref(schema) if schema else None,
            "examples": examples,
        })
    with open(out, "w") as f:
        json.dump({"source": "npm @octokit/openapi@24.0.0, generated/api.github.com.json",
                   "operations": operations}, f, indent=1, sort_keys=False)
        f.write("\n")


if __name__ == "__main__":
    main()
